/*
 * Allocates one zeroed firewall rule with a zeroed 1024-byte port buffer, and frees a whole chain
 * of rules along their next links, each with its port text.
 */
#include <cstdlib>

#include "core/err.h"
#include "services/firewall.h"

int TENVFirewallBufRuleInit(TENV_FW_RULES** ppRule)
{
    TLIBC_CHECK_ARG(ppRule != nullptr && *ppRule == nullptr, -1);
    auto* rule = static_cast<TENV_FW_RULES*>(calloc(1, sizeof(TENV_FW_RULES)));
    char* ports = static_cast<char*>(calloc(1, 1024));
    // If either allocation fails, both are freed and *ppRule is left unset.
    if (rule == nullptr || ports == nullptr) {
        free(rule);
        free(ports);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
    rule->szPorts = ports;
    *ppRule = rule;
    return 0;
}

void TENVFirewallBufRuleFree(TENV_FW_RULES* pList)
{
    while (pList != nullptr) {
        TENV_FW_RULES* next = pList->next;
        free(pList->szPorts);
        free(pList);
        pList = next;
    }
}
