#include <cstring>
#include <string>
#include <string_view>
#include <syslog.h>

#include "shares/win.h"
#include "wins_internal.h"

namespace {

// part and its end into szBuf; false (logged) when it does not fit.
bool Put(std::string_view part, char* szBuf, int cbBuf, const char* what)
{
    // The part plus its terminator must fit: "CORP" needs cbBuf of at least 5.
    if (part.size() + 1 > static_cast<size_t>(cbBuf)) {
        syslog(LOG_ERR, "%s:%d get auth user, %s buffer size not enough", __FILE_NAME__, __LINE__, what);
        return false;
    }
    memcpy(szBuf, part.data(), part.size());
    szBuf[part.size()] = '\0';
    return true;
}

}  // namespace

int TENVWinGetWbinfoAuthUser(char* szDomain, int cbDomain, char* szUser, int cbUser, char* szPass, int cbPass)
{
    if (szDomain == nullptr || cbDomain <= 0 || szUser == nullptr || cbUser <= 0 || szPass == nullptr || cbPass <= 0) {
        syslog(LOG_ERR, "%s:%d get auth user parameter fail", __FILE_NAME__, __LINE__);
        return -1;
    }
    std::string first;
    bool got = false;
    qvx::RunResult r = qvx::shares::RunFirstLine({qvx::shares::kNetTool, "getauthuser"}, &first, &got);
    if (r.start != qvx::RunResult::Start::kRan) {
        syslog(LOG_ERR, "%s:%d get auth user fail", __FILE_NAME__, __LINE__);
        return -1;
    }
    if (!got) {
        syslog(LOG_ERR, "%s:%d verify auth user fail", __FILE_NAME__, __LINE__);
        return -1;
    }
    // "DOMAIN\user%password"; the line holds a secret, so it is never logged.
    std::string_view rest(first);
    while (!rest.empty() && rest.back() == '\r') {
        rest.remove_suffix(1);
    }
    // The first backslash splits, so the domain cannot hold one but the user part may.
    size_t slash = rest.find('\\');
    if (slash == std::string_view::npos) {
        // Nothing is written when there is no backslash, yet the result is 0.
        return 0;
    }
    if (!Put(rest.substr(0, slash), szDomain, cbDomain, "domain")) {
        return -1;
    }
    rest.remove_prefix(slash + 1);
    // The first '%' after the domain splits, so the password may contain '%' itself.
    size_t pct = rest.find('%');
    if (pct == std::string_view::npos) {
        return 0;
    }
    // The user is written before the password is checked, so a password too long leaves domain and
    // user filled.
    if (!Put(rest.substr(0, pct), szUser, cbUser, "user") || !Put(rest.substr(pct + 1), szPass, cbPass, "pass")) {
        return -1;
    }
    return 0;
}
