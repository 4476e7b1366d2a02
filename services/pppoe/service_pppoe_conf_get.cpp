/*
 * Fills a PPPoEConf from the PPPoE settings file and the PAP secrets file, both read under the
 * pppoe store lock. ETH must be present. With no USER the call still succeeds, leaving user and
 * secret empty. The secret comes from the first uncommented secrets line whose trimmed field
 * before '*' equals the stored user name.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/conf.h"
#include "core/err.h"
#include "pppoe/pppoe_internal.h"
#include "qvx/store_lock.h"
#include "qvx/copy_text.h"
#include "qvx/raii.h"
#include "services/ddns.h"

namespace {

std::string_view Trim(std::string_view s)
{
    const char* blanks = " \t\r\n";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) {
        return {};
    }
    // Keeps the span from the first to the last non-blank, so "  ab\n" gives "ab".
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

}  // namespace

int TENVServicePPPoEConfGet(PPPoEConf* pConf)
{
    if (pConf == nullptr) {
        syslog(LOG_ERR, "%s (%d) bad parameter PPPoEConf", __FILE_NAME__, __LINE__);
        return -1;
    }
    memset(pConf, 0, sizeof(*pConf));
    // Both files under the set's lock: a user read with another's secret
    // would be handed out as a pair.
    qvx::StoreLock lock(qvx::pppoe::kStore);
    if (!lock.ok()) {
        return -1;
    }
    if (TLIBCFileGetKeyValue(TENV_PPPOE_CONF_FILE, "ETH", pConf->ETH, sizeof(pConf->ETH), 0) <= 0) {
        TLIBC_LOG_ERR("Failed to get PPPoE ETH setting.[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    char stored[512];
    if (TLIBCFileGetKeyValue(TENV_PPPOE_CONF_FILE, "USER", stored, sizeof(stored), 0) <= 0) {
        return 0;
    }
    qvx::File f(fopen(TENV_PAP_SECRETS_FILE, "re"));
    if (!f) {
        syslog(LOG_ERR, "%s (%d) Failed to open %s", __FILE_NAME__, __LINE__, TENV_PAP_SECRETS_FILE);
        return -1;
    }
    char line[512];
    while (fgets(line, sizeof(line), f.get()) != nullptr) {
        std::string_view text(line);
        size_t star = text.find('*');
        // Set writes the name with a backslash before each '#' in both files, so the secrets field
        // is compared with the stored form as it is.
        if (line[0] == '#' || star == std::string_view::npos || Trim(text.substr(0, star)) != stored) {
            continue;
        }
        std::string user;
        // The returned name drops those backslashes: "a\#b" becomes "a#b".
        for (size_t i = 0; stored[i] != '\0'; ++i) {
            if (!(stored[i] == '\\' && stored[i + 1] == '#')) {
                user += stored[i];
            }
        }
        qvx::CopyText(pConf->USER, std::string_view(user));
        qvx::CopyText(pConf->secret, Trim(text.substr(star + 1)));
        break;
    }
    return 0;
}
