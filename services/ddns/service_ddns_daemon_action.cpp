#include <csignal>

#include "core/err.h"
#include "core/proc.h"
#include "qvx/proc_name.h"
#include "qvx/run.h"
#include "services/ddns.h"

namespace {

int Fail(int action, int status)
{
    syslog(LOG_ERR, "%s(%d) : Failed to do action %d on DDNS daemon, return value=%d", __FILE_NAME__, __LINE__, action,
           status);
    return -1;
}

}  // namespace

int TENVServiceDDNSDaemonAction(int action)
{
    if (action < 1 || action > 4) {
        return 1;
    }
    if (action == 2 || action == 3) {
        int status = qvx::Run(qvx::Program({TENV_DDNS_SCRIPT, "restart"})).ExitCode();
        return status == 0 ? 1 : Fail(action, status);
    }
    if (TLIBCProcIsRunning(TENV_DDNS_DAEMON) != 1) {
        return 0;
    }
    if (action == 1) {
        int status = qvx::Run(qvx::Program({TENV_DDNS_SCRIPT, "stop"})).ExitCode();
        return status == 0 ? 1 : Fail(action, status);
    }
    // Straight to the daemons, not through a shell line: a pid file naming
    // anything but a process of the daemon's own program signals nobody.
    const qvx::PidSignal heartbeat = qvx::SignalPidFile(TENV_HEARTBEAT_PID_FILE, SIGHUP, {"heartbeatd"});
    if (heartbeat == qvx::PidSignal::kNoPid || heartbeat == qvx::PidSignal::kFailed) {
        TLIBC_LOG_ERR("failed to [%s], ret=%d", "kill -HUP " TENV_HEARTBEAT_PID_FILE, -1);
    }
    switch (qvx::SignalPidFile(TENV_DDNS_PID_FILE, SIGHUP, {"ddnsd"})) {
    case qvx::PidSignal::kSent:
        return 1;
    case qvx::PidSignal::kNotDaemon:
        return 0;  // the pid file is another process's: no daemon of ours runs
    case qvx::PidSignal::kNoPid:
    case qvx::PidSignal::kFailed:
        break;
    }
    return Fail(action, -1);
}
