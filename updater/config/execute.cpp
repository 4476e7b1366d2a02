#include "core/err.h"
#include "updater/config.h"
#include "updater/shell.h"

int UPDTExecute(const char* cmd)
{
    if (cmd == nullptr) {
        return -1;
    }
    // A command killed by a signal (a dd or xz cut short) has failed too; it
    // is reported like the shell would, as 128 plus the signal.
    int ret = UPDTShellStatus(cmd);
    if (ret != 0) {
        TLIBC_LOG_ERR("%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", __LINE__, cmd, ret);
        return -1;
    }
    return 0;
}
