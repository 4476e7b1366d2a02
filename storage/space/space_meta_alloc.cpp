/*
 * Allocates, appends and frees the singly linked list of space metadata entries.
 */
#include <cstdlib>

#include "core/err.h"
#include "storage/space_meta.h"

// calloc zeroes the entry, so its next link starts null and its texts start empty.
SPACE_META* TENVSpaceMetaAlloc() { return static_cast<SPACE_META*>(calloc(1, sizeof(SPACE_META))); }

int TENVSpaceMetaPush(SPACE_META** ppList, SPACE_META* pMeta)
{
    if (ppList == nullptr || pMeta == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // Walks to the last link and appends there, which keeps file order. Each push costs time in
    // proportion to the length of the list.
    SPACE_META** tail = ppList;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = pMeta;
    return 0;
}

void TENVSpaceMetaListFree(SPACE_META* pList)
{
    while (pList != nullptr) {
        SPACE_META* next = pList->next;
        free(pList);
        pList = next;
    }
}
