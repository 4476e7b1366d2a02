#include <syslog.h>

#include "qvx/proc_name.h"
#include "services/ftp.h"

int TENVSftpIsRunning(void)
{
    TENV_SFTP_CONF conf;
    if (TENVSftpConfigGet(TENV_SFTP_CONF_SETTINGS, &conf) < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to get SFTP original config.", __FILE_NAME__, __LINE__);
        return 0;
    }
    int enabled = conf.bEnabled;
    int port = conf.port;
    TENVSftpConfigFree(&conf);
    if (!enabled) {
        return 0;
    }
    // On port 22 SFTP is a subsystem of the SSH daemon; elsewhere it has its own.
    return qvx::ProcForEachNamed(port == 22 ? "sshd" : "sftpd") > 0 ? 1 : 0;
}
