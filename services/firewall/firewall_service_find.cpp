/*
 * Finds a service by exact id in a list from TENVFirewallServiceEnum, returning the first match or
 * nullptr, and frees a whole list node by node together with both port lists of each node.
 */
#include <cstdlib>
#include <cstring>

#include "core/szlist.h"
#include "services/firewall.h"

TENV_FW_SERVICE* TENVFirewallServiceFind(TENV_FW_SERVICE* pList, const char* szId)
{
    if (szId == nullptr) {
        return nullptr;
    }
    for (; pList != nullptr; pList = pList->next) {
        if (strcmp(pList->szId, szId) == 0) {
            return pList;
        }
    }
    return nullptr;
}

void TENVFirewallServiceFree(TENV_FW_SERVICE* pList)
{
    while (pList != nullptr) {
        TENV_FW_SERVICE* next = pList->next;
        TLIBCSzListFree(pList->src.pPorts);
        TLIBCSzListFree(pList->dst.pPorts);
        free(pList);
        pList = next;
    }
}
