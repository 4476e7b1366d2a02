#include <csignal>

#include "core/err.h"
#include "core/file.h"
#include "core/proc.h"
#include "crontab/crontab_internal.h"

namespace qvx::services {

void CrondReload()
{
    if (TLIBCFileExist(TENV_CROND_PID) != 1) {
        return;
    }
    // Only a real process of its own: 0 would signal our process group, -1
    // every process, 1 init.
    int pid = TLIBCProcReadPidFile(TENV_CROND_PID);
    if (pid <= 1 || kill(pid, SIGHUP) != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to hup crond", __FILE_NAME__, __LINE__);
    }
}

}  // namespace qvx::services
