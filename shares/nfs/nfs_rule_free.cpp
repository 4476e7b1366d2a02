/*
 * Frees a rule list: every client rule in its chain, then the list itself; null is ignored.
 */
#include <cstdlib>

#include "shares/nfs.h"

void TENVNfsRuleFree(TENV_NFS_RULE_LIST* pList)
{
    if (pList == nullptr) {
        return;
    }
    for (NfsClientRule* p = pList->pClients; p != nullptr;) {
        NfsClientRule* next = p->pNext;
        free(p);
        p = next;
    }
    free(pList);
}
