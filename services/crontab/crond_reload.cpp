#include <csignal>

#include "core/err.h"
#include "core/file.h"
#include "services/crontab.h"
#include "qvx/proc_name.h"

namespace qvx::services {

void CrondReload()
{
    if (TLIBCFileExist(TENV_CROND_PID) != 1) {
        return;
    }
    // A pid file naming another process is no cron daemon to tell (and is
    // logged as such by the helper).
    qvx::PidSignal sent = qvx::SignalPidFile(TENV_CROND_PID, SIGHUP, {"crond"});
    if (sent == qvx::PidSignal::kNoPid || sent == qvx::PidSignal::kFailed) {
        syslog(LOG_ERR, "%s (%d) Failed to hup crond", __FILE_NAME__, __LINE__);
    }
}

}  // namespace qvx::services
