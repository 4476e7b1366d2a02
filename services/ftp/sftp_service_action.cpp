#include <cerrno>
#include <csignal>
#include <string_view>

#include "core/err.h"
#include "core/proc.h"
#include "qvx/proc_name.h"
#include "services/ftp.h"

static int Reload()
{
    TENV_SFTP_CONF conf;
    if (TENVSftpConfigGet(TENV_SFTP_CONF_SETTINGS, &conf) < 0) {
        return -1;
    }
    int port = conf.port;
    TENVSftpConfigFree(&conf);
    if (port == 22) {
        if (TLIBCProcExec("/usr/tenv/bin/tenvsshdutils", "--hup", "sftpd", nullptr) != 0) {
            TLIBC_LOG_ERR("Failed hup SFTP. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
            return -1;
        }
        return 0;
    }
    // The daemon of its own port serves each session in a process titled
    // "sftpd: <user> [internal-sftp]"; those reread the settings on SIGHUP.
    // A session may run as its user, so anyone's counts: a user's own
    // process of that title gets no more than the user could send it.
    int found = qvx::ProcForEachNamed(
        "sftpd",
        [](pid_t pid, std::string_view cmd) {
            if (cmd.starts_with("sftpd:") && cmd.find("internal-sftp") != std::string_view::npos) {
                kill(pid, SIGHUP);
            }
        },
        qvx::ProcOwners::kAnyone);
    if (found < 0) {
        TLIBC_LOG_ERR("Failed to list the processes. err=%d", errno);
        return -1;
    }
    return 0;
}

int TENVSftpServiceAction(int action)
{
    static const char* const kWords[] = {nullptr, "start", "stop", "restart"};
    if (action == 0) {
        return Reload();
    }
    if (action < 1 || action > 3) {
        TLIBC_LOG_ERR("Unknown action: %d", action);
        return -1;
    }
    if (TLIBCProcExec(TENV_SFTP_RC_SCRIPT, kWords[action], nullptr) == -1) {
        TLIBC_LOG_ERR("Failed restart SFTP. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}
