/*
 * Reports whether a firewall rule file in the rule folder names a service id inside a "SYS:" port
 * entry. TENVFirewallServCheckExist lists the folder with scandir and takes each file name up to
 * ".conf" as an adapter name, so "eth0.conf" gives "eth0". AdapterNamesService loads that
 * adapter's rules and splits the text after "SYS:" on commas, comparing each id exactly. The
 * result is 1 when the id is found, 0 when it is not and -1 on an error.
 */
#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/err.h"
#include "core/str.h"
#include "services/firewall.h"

namespace {

// 1 when a "SYS:" rule of the adapter names szId, 0 when none does, -1.
int AdapterNamesService(const std::string& adapterName, const char* szId)
{
    TENV_FW_ADAPTER* adapter = nullptr;
    if (TENVFirewallRuleGetByAdapter(TENV_FW_RULE_DIR, adapterName.c_str(), &adapter) < 0) {
        TLIBC_LOG_ERR("Failed to get rule from adaptor[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    int found = 0;
    // Testing found in the condition stops at the first matching rule, so later rules are not
    // split.
    for (const TENV_FW_RULES* rule = adapter->pRules; rule != nullptr && found == 0; rule = rule->next) {
        if (strncmp(rule->szPorts, "SYS:", 4) != 0) {
            continue;
        }
        // The ids are split in a copy because the separator call writes into its buffer, and the
        // rule text must stay intact for TENVFirewallAdapterFree.
        std::string ids(rule->szPorts + 4);
        char* cursor = ids.data();
        while (char* id = TLIBCStrSepNonEmpty(&cursor, ",")) {
            if (strcmp(id, szId) == 0) {
                found = 1;
                break;
            }
        }
    }
    TENVFirewallAdapterFree(adapter);
    return found;
}

}  // namespace

int TENVFirewallServCheckExist(const char* szId)
{
    TLIBC_CHECK_ARG(szId != nullptr, -1);
    struct dirent** entries = nullptr;
    int n = scandir(TENV_FW_RULE_DIR, &entries, nullptr, alphasort);
    // No rule files at all: no rule can name the service.
    if (n < 0) {
        return 0;
    }
    int result = 0;
    for (int i = 0; i < n; ++i) {
        const char* name = entries[i]->d_name;
        // Once result is 1 or -1, no more files are read, but the loop keeps running so that every
        // entry is freed.
        if (result == 0 && strcmp(name, ".") != 0 && strcmp(name, "..") != 0) {
            const char* suffix = strstr(name, ".conf");
            if (suffix == nullptr) {
                TLIBC_LOG_ERR("Configure file should has suffix \".conf\"[0x%04X %s:%d]", TLIBCErrGet(),
                              TLIBCErrGetFile(), TLIBCErrGetLine());
                result = -1;
            } else {
                result = AdapterNamesService(std::string(name, static_cast<size_t>(suffix - name)), szId);
            }
        }
        free(entries[i]);
    }
    free(entries);
    return result;
}
