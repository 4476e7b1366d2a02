/*
 * Looks up the metadata of one space path. Matches are appended to *ppList, and finding none is
 * reported as an error with NO_SECTION set.
 */
#include "core/err.h"
#include "storage/space_meta.h"

int TENVSpaceMetaGet(const char* szSpacePath, SPACE_META** ppList)
{
    if (szSpacePath == nullptr || ppList == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    SPACE_META_FILTER filter{szSpacePath, nullptr, nullptr};
    int n = TENVSpaceMetaEnum(&filter, ppList);
    if (n < 0) {
        return -1;
    }
    if (n == 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_NO_SECTION), -1;
    }
    return 0;
}
