/*
 * Fills in the join's realm. It asks the domain tool for ADS information by controller name, then
 * workgroup, then controller address. It reads the Realm line of the saved output and upper-cases
 * it. Failing that, a domain name containing a dot is taken as the realm.
 */
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/unicode.h"
#include "qvx/raii.h"
#include "shares/win.h"
#include "wins_internal.h"

namespace {

// The "Realm" value of the domain tool's ADS information; "" when absent.
bool ReadRealm(std::string* realm)
{
    qvx::File fp(fopen(qvx::shares::kAdsInfoFile, "re"));
    if (!fp) {
        syslog(LOG_ERR, "%s(%d) can't open file adsinfo, error is [%d]", "WINIGetRealm", __LINE__, errno);
        return false;
    }
    char line[1024];
    while (fgets(line, sizeof(line), fp.get()) != nullptr) {
        std::string_view text(line);
        // Lines longer than 1023 bytes come in pieces; only a piece starting with "Realm:"
        // matches.
        if (text.substr(0, 6) != "Realm:") {
            continue;
        }
        text.remove_prefix(6);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
            text.remove_prefix(1);
        }
        // "Realm:  corp.local \r\n" leaves "corp.local".
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
            text.remove_suffix(1);
        }
        *realm = text;
        break;
    }
    // True even with no Realm line; the realm then stays empty.
    return true;
}

bool QueryByWorkgroup(const char* workgroup)
{
    for (const char* how : {"-w", "-S"}) {
        if (qvx::shares::RunTool({qvx::shares::kNetTool, "ads", "info", how, workgroup}, qvx::shares::kAdsInfoFile)
                .Ok()) {
            return true;
        }
    }
    return false;
}

}  // namespace

int WINIGetRealm(TENV_WIN_JOIN* pJoin)
{
    // The queries run in this order and stop at the first that succeeds; each overwrites the ADS
    // information file.
    const bool queried = (pJoin->szDCName[0] != '\0' && WINIAdsInfoQuery(pJoin->szDCName) == 0) ||
                         (pJoin->szWorkgroup[0] != '\0' && QueryByWorkgroup(pJoin->szWorkgroup)) ||
                         (pJoin->szDCAddr[0] != '\0' && WINIAdsInfoQuery(pJoin->szDCAddr) == 0);
    std::string realm;
    if (!queried) {
        syslog(LOG_ERR, "%s(%d) can't get ads realm", "WINIGetRealm", __LINE__);
    } else if (ReadRealm(&realm) && realm.empty()) {
        syslog(LOG_ERR, "%s:%d get empty realm", __FILE_NAME__, __LINE__);
    }
    if (!realm.empty()) {
        // A realm that cannot be upper-cased is kept as read.
        if (TLIBCUnicodeUTF8StrUpper(realm.c_str(), pJoin->szRealm, sizeof(pJoin->szRealm)) < 0) {
            snprintf(pJoin->szRealm, sizeof(pJoin->szRealm), "%s", realm.c_str());
        }
        syslog(LOG_INFO, "write realm = %s", pJoin->szRealm);
        syslog(LOG_INFO, "%s:%d ads join: get FQDN=%s", __FILE_NAME__, __LINE__, pJoin->szRealm);
        return 0;
    }
    // For example, domain "corp.local" becomes the realm exactly as written; a name with no dot
    // fails.
    if (strchr(pJoin->szDomain, '.') != nullptr) {
        snprintf(pJoin->szRealm, sizeof(pJoin->szRealm), "%s", pJoin->szDomain);
        syslog(LOG_INFO, "%s:%d ads join: use FQDN=%s", __FILE_NAME__, __LINE__, pJoin->szRealm);
        return 0;
    }
    syslog(LOG_ERR, "%s(%d) ads get FQDN name fail", "WINIGetRealm", __LINE__);
    return -1;
}
