/*
 * Turns the FTP server on or off by saving the "runftpd" setting and then running its start-up
 * script. It also reports whether that setting is on, and whether a server process runs, which it
 * checks while holding a shared lock on the settings file.
 */
#include "core/conf.h"
#include "core/err.h"
#include "core/lock.h"
#include "core/proc.h"
#include "qvx/proc_name.h"
#include "services/ftp.h"
#include "setting_switch.h"

int TENVServiceFtpApply(int op)
{
    if (op != 0 && op != 1) {
        TLIBC_LOG_ERR("Bad parameters");
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    // The setting is written before the script runs, so a failed write leaves the service as it
    // was.
    if (TLIBCINFOSetKeyValue("runftpd", op == 1 ? "yes" : "no") < 0) {
        return -1;
    }
    // Only -1 from the script run counts as failure; any other result reports 0.
    return TLIBCProcExec(TENV_FTP_RC_SCRIPT, op == 1 ? "start" : "stop", nullptr) == -1 ? -1 : 0;
}

int TENVServiceFtpIsEnabled(void) { return qvx::services::SettingIsOn("runftpd", 10); }

int TENVServiceFtpIsRunning(void)
{
    if (TLIBCFileLock(TLIBC_LOCK_TENVINFO | LOCK_SH | LOCK_NB, 5) < 0) {
        return -1;
    }
    int running = 0;
    if (TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, "runftpd", "yes", 0) == 1) {
        // "ftpd" by its whole name: the SFTP daemons and the start-up script
        // are not the FTP server.
        int found = qvx::ProcForEachNamed("ftpd");
        // A negative count means the process list could not be read (-1); one or more matches give
        // 1.
        running = found < 0 ? -1 : found > 0 ? 1 : 0;
    }
    if (TLIBCFileUnlock(TLIBC_LOCK_TENVINFO) < 0) {
        return -1;
    }
    return running;
}
