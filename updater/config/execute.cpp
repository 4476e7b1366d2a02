#include "config/execute.h"

#include "core/err.h"
#include "qvx/run.h"
#include "updater/config.h"

namespace qvx::updater {

int ExecuteEnded(const char* cmd, int status)
{
    // A command killed by a signal (a dd or xz cut short) has failed too; it
    // is reported like the shell would, as 128 plus the signal.
    if (status != 0) {
        TLIBC_LOG_ERR("%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", __LINE__, cmd, status);
        return -1;
    }
    return 0;
}

}  // namespace qvx::updater

int UPDTExecute(const char* cmd)
{
    if (cmd == nullptr) {
        return -1;
    }
    return qvx::updater::ExecuteEnded(cmd, qvx::ShellStatus(cmd));
}
