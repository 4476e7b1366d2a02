/*
 * Resolves a SID to an account name. It runs the wbinfo tool with -s, keeps the first output line
 * and drops the trailing kind field after the last blank.
 */
#include <syslog.h>

#include <cstring>
#include <string>
#include <string_view>

#include "core/err.h"
#include "shares/win.h"
#include "wins_internal.h"

int TENVDomainNameGetBySid(const char* szSid, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(szSid != nullptr && szBuf != nullptr && cbBuf > 0, -1);
    std::string first;
    bool got = false;
    qvx::RunResult r = qvx::shares::RunFirstLine({qvx::shares::kWbinfoTool, "-s", szSid}, &first, &got);
    if (r.start != qvx::RunResult::Start::kRan) {
        syslog(LOG_ERR, "%s:%d %s fail.", __FILE_NAME__, __LINE__, qvx::shares::kWbinfoTool);
        return -1;
    }
    if (!got) {
        syslog(LOG_ERR, "%s:%d Get name fail. sid=%s", __FILE_NAME__, __LINE__, szSid);
        return -1;
    }
    // "DOMAIN\Domain Admins 2": the name, a blank and the kind of account.
    std::string_view name(first);
    // Splitting at the last blank keeps blanks inside the name: "DOMAIN\Domain Admins 2" becomes
    // "DOMAIN\Domain Admins".
    size_t blank = name.rfind(' ');
    if (blank != std::string_view::npos) {
        name = name.substr(0, blank);
    }
    // A name longer than cbBuf-1 is cut to fit, and the call still returns 0.
    snprintf(szBuf, static_cast<size_t>(cbBuf), "%.*s", static_cast<int>(name.size()), name.data());
    return 0;
}
