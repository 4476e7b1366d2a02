#include <syslog.h>

#include "shares/win.h"
#include "wins_internal.h"

int TENVWinAuthUserSet(const char* szDomain, const char* szUser, const char* szPassword)
{
    // The password goes as one line of the tool's input: a line end in it
    // would store a cut password and hand the rest over as lines of their own.
    if (szDomain == nullptr || szUser == nullptr || szPassword == nullptr || qvx::HasLineEnd(szPassword)) {
        syslog(LOG_ERR, "set auth user parameter fail");
        return -1;
    }
    // The user alone on the command line; the password goes to standard
    // input, where no process listing shows it.
    qvx::RunResult r = qvx::shares::RunTool({qvx::shares::kNetTool, "setauthuser", "-U", szUser}, nullptr, szPassword);
    return r.Exited() ? r.ExitCode() : -1;
}
