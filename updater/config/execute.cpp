#include <cstdlib>
#include <sys/wait.h>

#include "core/err.h"
#include "updater/config.h"

int UPDTExecute(const char* cmd)
{
    if (cmd == nullptr) {
        return -1;
    }
    int status = system(cmd);
    if (status == -1) {
        TLIBC_LOG_ERR("%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", __LINE__, cmd, -1);
        return -1;
    }
    // A command killed by a signal (a dd or xz cut short) has failed too; it
    // is reported like the shell would, as 128 plus the signal.
    int ret = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (ret != 0) {
        TLIBC_LOG_ERR("%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", __LINE__, cmd, ret);
        return -1;
    }
    return 0;
}
