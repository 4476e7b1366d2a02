/*
 * Finds the first record of a list that passes a filter, without copying or unlinking it: 1 with
 * *ppInfo set when given, 0 with it null, -1 without a filter.
 */
#include "core/err.h"
#include "storage/space.h"

int TENVSpaceInfoSearch(SPACE_INFO* pList, const SPACE_FILTER* pFilter, SPACE_INFO** ppInfo)
{
    if (pFilter == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    for (SPACE_INFO* p = pList; p != nullptr; p = p->next) {
        if (TENVSpaceFilterMatch(pFilter, p) == 1) {
            if (ppInfo != nullptr) {
                *ppInfo = p;
            }
            return 1;
        }
    }
    if (ppInfo != nullptr) {
        *ppInfo = nullptr;
    }
    return 0;
}
