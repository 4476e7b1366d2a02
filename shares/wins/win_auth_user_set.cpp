#include <syslog.h>

#include "shares/win.h"
#include "wins_internal.h"

int TENVWinAuthUserSet(const char* szDomain, const char* szUser, const char* szPassword)
{
    if (szDomain == nullptr || szUser == nullptr || szPassword == nullptr) {
        syslog(LOG_ERR, "set auth user parameter fail");
        return -1;
    }
    // The user alone on the command line; the password goes to standard
    // input, where no process listing shows it.
    qvx::RunResult r = qvx::shares::RunTool({qvx::shares::kNetTool, "setauthuser", "-U", szUser}, nullptr, szPassword);
    return r.Exited() ? r.ExitCode() : -1;
}
