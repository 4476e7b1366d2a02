// Ending an open stream: its table freed and its lock released; the
// descriptor stays the caller's.
#include <cstdlib>

#include "core/err.h"
#include "shares/ea.h"

int TENVEASClose(TENV_EAS* pEAS)
{
    TLIBC_CHECK_ARG(nullptr != pEAS, -1);
    int ret = 0;
    for (int i = 0; i < pEAS->capacity; i++) {
        free(pEAS->pEntries[i].szName);
    }
    free(pEAS->pEntries);
    if (pEAS->lockState != TENV_EAS_UNLOCK && TENVEASLockSet(pEAS, TENV_EAS_UNLOCK) != 0) {
        ret = -1;
    }
    free(pEAS);
    return ret;
}
