/*
 * Joins a domain the ADS way, falling back to the NT4-style join when a needed field is missing or
 * any ADS step fails. The ADS path settles the realm (given or looked up), tries to find a
 * controller address, settles the domain's NetBIOS name in szWorkgroup, logs in with Kerberos,
 * then writes the configuration and joins, first without signing and then with it. Every step
 * reads and writes the same TENV_WIN_JOIN, so later steps use what earlier ones filled in.
 */
#include <syslog.h>

#include <cstring>

#include "shares/win.h"

namespace {

bool HasStar(const char* text) { return strchr(text, '*') != nullptr; }

// The NetBIOS name of the domain into szWorkgroup; false when none was found.
bool NetbiosName(TENV_WIN_JOIN* pJoin)
{
    char* name = pJoin->szWorkgroup;
    const int cbName = sizeof(pJoin->szWorkgroup) - 1;
    if (name[0] != '\0') {
        syslog(LOG_INFO, "%s:%d ads join: use domain netbios name=%s", __FILE_NAME__, __LINE__, name);
        return true;
    }
    // The controller name is asked first; only when it is empty or contains '*' are the controller
    // address and then the realm tried after it.
    bool found = pJoin->szDCName[0] != '\0' && WINIWorkgroup(name, cbName, pJoin->szDCName) == 0;
    if (!found && (pJoin->szDCName[0] == '\0' || HasStar(pJoin->szDCName))) {
        found = (pJoin->szDCAddr[0] != '\0' && WINIWorkgroup(name, cbName, pJoin->szDCAddr) == 0) ||
                WINIWorkgroup(name, cbName, pJoin->szRealm) == 0;
    }
    if (!found) {
        // Cleared so that a failed lookup leaves no partly written name for the NT4 fallback to
        // use.
        name[0] = '\0';
        syslog(LOG_ERR, "%s:%d ads join: query netbios name failed", __FILE_NAME__, __LINE__);
        return false;
    }
    syslog(LOG_INFO, "%s:%d ads join: get domain netbios name=%s", __FILE_NAME__, __LINE__, name);
    return true;
}

// The ADS join's steps; false at the first that fails.
bool AdsJoin(TENV_WIN_JOIN* pJoin)
{
    if (pJoin->szRealm[0] != '\0') {
        syslog(LOG_INFO, "%s:%d ads join: use FQDN=%s", __FILE_NAME__, __LINE__, pJoin->szRealm);
    } else if (WINIGetRealm(pJoin) != 0) {
        return false;
    }
    // A missing controller address is only logged: szDCAddr may then stay empty, and NetbiosName
    // skips it.
    if (TENVWinISearchLDAP(pJoin->szRealm) == 1 && TENVWinIGetKDCIP(pJoin->szDCAddr, sizeof(pJoin->szDCAddr)) == 1) {
        syslog(LOG_INFO, "%s:%d ads join: get dc ip=%s", __FILE_NAME__, __LINE__, pJoin->szDCAddr);
    } else {
        syslog(LOG_ERR, "%s:%d ads join: dc ip failed", __FILE_NAME__, __LINE__);
    }
    if (!NetbiosName(pJoin)) {
        return false;
    }
    // The first login passes bDC 1; a second one with 0 is tried only when the controller name
    // contains '*'.
    if (WINIDoKrb5Login(pJoin, 1) != 0) {
        if (!HasStar(pJoin->szDCName)) {
            syslog(LOG_ERR, "%s:%d krb5 login with ip failed", __FILE_NAME__, __LINE__);
            return false;
        }
        if (WINIDoKrb5Login(pJoin, 0) != 0) {
            syslog(LOG_ERR, "%s:%d krb5 login without ip failed", __FILE_NAME__, __LINE__);
            return false;
        }
    }
    // bSign 0 first, then 1, which adds "client ldap sasl wrapping=sign" to the join's
    // configuration.
    return WINIAdsJoinSetConf(pJoin, 0) == 0 || WINIAdsJoinSetConf(pJoin, 1) == 0;
}

}  // namespace

int WINIAdsJoin(TENV_WIN_JOIN* pJoin)
{
    syslog(LOG_INFO, "%s:%d Use ads join", __FILE_NAME__, __LINE__);
    if (pJoin == nullptr || pJoin->szDomain == nullptr || pJoin->szUser == nullptr || pJoin->szPassword == nullptr) {
        syslog(LOG_ERR, "%s:%d ads join:invalid parameter", __FILE_NAME__, __LINE__);
        // A join with missing user, password or domain still gets the NT4-style attempt; only a
        // null pJoin returns -1 at once.
        return pJoin == nullptr ? -1 : WININt4Join(pJoin);
    }
    // Any failure of the ADS way leaves the NT4-style join to try.
    return AdsJoin(pJoin) ? 0 : WININt4Join(pJoin);
}
