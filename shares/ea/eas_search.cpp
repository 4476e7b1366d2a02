// Looking up an attribute of an open stream by name.
#include <cstring>

#include "core/err.h"
#include "shares/ea.h"

int EASSearch(TENV_EAS* pEAS, const char* szName)
{
    TLIBC_CHECK_ARG(nullptr != pEAS, -1);
    TLIBC_CHECK_ARG(nullptr != szName, -1);
    for (int i = pEAS->header.numAttrs - 1; i >= 0; i--) {
        if (strcmp(pEAS->pEntries[i].szName, szName) == 0) {
            return i;
        }
    }
    TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND);
    return -1;
}
