/*
 * Loads an adapter's firewall configuration from "<szDir>/<adapter>.conf" into a newly allocated
 * TENV_FW_ADAPTER. The ADAPTER section sets its policy, and each RULE section becomes a rule
 * appended in file order. PortsExpand filters port lists prefixed "SYS:" against the enumerated
 * firewall services. RuleRead drops incomplete sections and ones whose ports filter to nothing.
 * The caller owns the result and frees it with TENVFirewallAdapterFree.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "copy_text.h"
#include "core/err.h"
#include "core/str.h"
#include "core/szhash.h"
#include "qvx/sections.h"
#include "services/firewall.h"
#include "services/network.h"

namespace {

// A "SYS:" value keeps only the ids of known services, in order; "" when
// none is left. Any other value stays as it is.
std::string PortsExpand(const char* value, TENV_FW_SERVICE* services)
{
    // For example, if only services "a" and "b" are known, "SYS:a,x,b" becomes "SYS:a,b" and
    // "SYS:x" becomes "".
    if (strncmp(value, "SYS:", 4) != 0) {
        return value;
    }
    // This is a copy, since the separator walk writes terminators into the text it splits.
    std::string ids(value + 4);
    std::string kept;
    char* cursor = ids.data();
    while (char* id = TLIBCStrSepNonEmpty(&cursor, ",")) {
        if (TENVFirewallServiceFind(services, id) != nullptr) {
            kept += kept.empty() ? "" : ",";
            kept += id;
        }
    }
    return kept.empty() ? kept : "SYS:" + kept;
}

// One "RULE_<n>" section as a rule; NULL when it is skipped.
TENV_FW_RULES* RuleRead(const char* szName, const TLIBSZHASH* pairs, TENV_FW_SERVICE* services)
{
    const char* ports = TLIBCSzHashGetValue(pairs, "ports");
    const char* enabled = TLIBCSzHashGetValue(pairs, "enabled");
    const char* source = TLIBCSzHashGetValue(pairs, "source");
    const char* protocol = TLIBCSzHashGetValue(pairs, "protocol");
    const char* allow = TLIBCSzHashGetValue(pairs, "allow");
    if (ports == nullptr || enabled == nullptr || source == nullptr || protocol == nullptr || allow == nullptr) {
        TLIBC_LOG_ERR("Failed to get rule field");
        return nullptr;
    }
    int id = 0;
    // The number after "RULE_" becomes the id, so "RULE_12" gives 12; a section named only "RULE"
    // fails here.
    int got = sscanf(szName, "RULE_%d", &id);
    if (got != 1) {
        TLIBC_LOG_ERR("Failed to parse id from '%s', ret = %d", szName, got);
        return nullptr;
    }
    std::string expanded = PortsExpand(ports, services);
    // A rule whose every service id is unknown is skipped, not treated as an error.
    if (expanded.empty()) {
        return nullptr;
    }
    auto* rule = static_cast<TENV_FW_RULES*>(calloc(1, sizeof(TENV_FW_RULES)));
    char* copy = strdup(expanded.c_str());
    if (rule == nullptr || copy == nullptr) {
        free(rule);
        free(copy);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    rule->id = id;
    rule->bEnabled = strtol(enabled, nullptr, 10) != 0;
    qvx::services::CopyText(rule->szSource, source);
    rule->szPorts = copy;
    rule->protocol = static_cast<int>(strtol(protocol, nullptr, 10));
    // Protocol values below 1, including unparsable text for which strtol gives 0, are raised to
    // 1.
    if (rule->protocol < 1) {
        rule->protocol = 1;
    }
    rule->allow = static_cast<int>(strtol(allow, nullptr, 10));
    return rule;
}

}  // namespace

int TENVFirewallRuleGetByAdapter(const char* szDir, const char* szAdapter, TENV_FW_ADAPTER** ppAdapter)
{
    // An adapter is an interface: its name becomes a file name in szDir, and
    // "../../tmp/x" would read a user's file as the adapter's rules.
    if (szDir == nullptr || szAdapter == nullptr || ppAdapter == nullptr || !qvx::services::NetNameIsValid(szAdapter)) {
        TLIBC_LOG_ERR("Bad parameters");
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    auto* adapter = static_cast<TENV_FW_ADAPTER*>(calloc(1, sizeof(TENV_FW_ADAPTER)));
    if (adapter == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
    qvx::services::CopyText(adapter->szName, szAdapter);
    std::string path = std::string(szDir) + "/" + szAdapter + ".conf";
    struct stat st;
    // No file means an adapter with no rules, returned with count 0.
    if (lstat(path.c_str(), &st) != 0) {
        *ppAdapter = adapter;
        return 0;
    }
    // Rules are read from a regular file only: a link is not followed, a
    // FIFO not waited on.
    if (!S_ISREG(st.st_mode)) {
        TLIBC_LOG_ERR("%s is not a regular file", path.c_str());
        TENVFirewallAdapterFree(adapter);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }

    TENV_FW_SERVICE* services = nullptr;
    // Without any service the rules are not read at all: rc is forced to -1 below and the call
    // fails.
    int nServices = TENVFirewallServiceEnum(&services);
    if (nServices <= 0) {
        TLIBC_LOG_ERR("Failed to enum services, ret=%d", nServices);
    }
    int count = 0;
    // tail points at the link to fill next, so rules keep file order without walking the list.
    TENV_FW_RULES** tail = &adapter->pRules;
    int rc = nServices <= 0 ? -1 : qvx::ForEachSection(path.c_str(), [&](const char* name, const TLIBSZHASH* pairs) {
        // A broken or empty section is logged and skipped; returning 0 keeps the walk going.
        if (pairs == nullptr || pairs->nItem < 1) {
            TLIBC_LOG_ERR("failed to TLIBCFileGetSection, path: %s, section name: %s, nFields: %d, tenv_error=[%X]\n",
                          path.c_str(), name, pairs == nullptr ? -1 : pairs->nItem, TLIBCErrGet());
        } else if (strncmp(name, "ADAPTER", 7) == 0) {
            // Policy stays 0 from calloc when the key is absent.
            if (const char* policy = TLIBCSzHashGetValue(pairs, "policy")) {
                adapter->policy = static_cast<int>(strtol(policy, nullptr, 10));
            }
        } else if (strncmp(name, "RULE", 4) == 0) {
            if (TENV_FW_RULES* rule = RuleRead(name, pairs, services)) {
                *tail = rule;
                tail = &rule->next;
                ++count;
            }
        } else {
            TLIBC_LOG_ERR("unknown section name=[%s]", name);
        }
        return 0;
    });
    // The service list is freed here on both paths; RuleRead copied what it kept, so no rule
    // points into it.
    TENVFirewallServiceFree(services);
    if (rc != 0) {
        if (nServices > 0) {
            TLIBC_LOG_ERR("Failed to TLIBCFileEnumSection %s, errno=0X%X", path.c_str(), TLIBCErrGet());
        }
        TLIBC_LOG_ERR("Failed to enum firewall info of %s, errno=0x%X", szAdapter, TLIBCErrGet());
        TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
        TENVFirewallAdapterFree(adapter);
        return -1;
    }
    *ppAdapter = adapter;
    // This is the number of rules read, which may be less than the number of RULE sections in the
    // file.
    return count;
}

void TENVFirewallAdapterFree(TENV_FW_ADAPTER* pAdapter)
{
    if (pAdapter != nullptr) {
        TENVFirewallBufRuleFree(pAdapter->pRules);
        free(pAdapter);
    }
}
