/*
 * Looks up the spaces at one path through TENVSpaceInfoEnum, returning 1 when any matched, 0 when
 * none did, and -1 on error.
 */
#include "core/err.h"
#include "storage/space.h"
#include "storage_log.h"

int TENVSpaceInfoGet(const char* szPath, SPACE_INFO** ppList)
{
    if (szPath == nullptr || ppList == nullptr || *ppList != nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    SPACE_FILTER f{.szPath = szPath};
    int n = TENVSpaceInfoEnum(&f, ppList);
    if (n < 0) {
        TENV_LOG_DEBUG("Failed to FILTER space info: %s", szPath);
        return -1;
    }
    return n > 0 ? 1 : 0;
}
