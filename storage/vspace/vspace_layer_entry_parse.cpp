/*
 * Parses a layer entry of the form name:value,name:value into a hash, a linked list of
 * VSPACE_LAYER_ENTRY, or both, and frees such lists. Each list node owns heap copies of its name
 * and value, and its type comes from the layer table by name, or -1 when the name is not a layer.
 */
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "qvx/raii.h"
#include "vspace_internal.h"

void TENVVSpaceLayerEntryFree(VSPACE_LAYER_ENTRY* pList)
{
    while (pList != nullptr) {
        VSPACE_LAYER_ENTRY* next = pList->next;
        free(pList->szName);
        free(pList->szValue);
        free(pList);
        pList = next;
    }
}

// Appends one item to the list; false when memory runs out.
static bool Append(VSPACE_LAYER_ENTRY*** pTail, const char* name, const char* value)
{
    // The node is linked in before its strings are copied, so after a failed strdup it is still on
    // the list for TENVVSpaceLayerEntryFree.
    auto* node = static_cast<VSPACE_LAYER_ENTRY*>(calloc(1, sizeof(VSPACE_LAYER_ENTRY)));
    if (node == nullptr) {
        return false;
    }
    **pTail = node;
    *pTail = &node->next;
    const VSpaceLayerName* row = vspace::LayerByName(name);
    node->type = row != nullptr ? row->type : -1;
    node->szName = strdup(name);
    node->szValue = strdup(value);
    return node->szName != nullptr && node->szValue != nullptr;
}

int TENVVSpaceLayerEntryParse(const char* szEntry, TLIBSZHASH** ppHash, VSPACE_LAYER_ENTRY** ppList)
{
    TLIBC_CHECK_ARG(szEntry != nullptr, -1);
    // A hash that is asked for must already exist; items are added to it.
    TLIBC_CHECK_ARG(ppHash == nullptr || *ppHash != nullptr, -1);
    qvx::Malloced<char> copy(strdup(szEntry));
    if (!copy) {
        TLIBC_LOG_ERR("failed to strdup entry [%s], errno=%m", szEntry);
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    VSPACE_LAYER_ENTRY* list = nullptr;
    VSPACE_LAYER_ENTRY** tail = &list;
    char* cursor = copy.get();
    char* item;
    // Every comma splits, so an empty entry, or an empty item between two commas, has no colon and
    // fails the whole parse; only the first colon splits, so "a:b:c" gives name a and value b:c.
    while ((item = strsep(&cursor, ",")) != nullptr) {
        char* colon = strchr(item, ':');
        if (colon == nullptr) {
            TLIBC_LOG_ERR("bad entry [%s]", szEntry);
            TENVVSpaceLayerEntryFree(list);
            return TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT), -1;
        }
        *colon = '\0';
        if ((ppHash != nullptr && TLIBCSzHashSetValue(ppHash, item, colon + 1) < 0) ||
            (ppList != nullptr && !Append(&tail, item, colon + 1))) {
            TLIBC_LOG_ERR("failed to keep item [%s] of entry [%s]", item, szEntry);
            // On failure the list is freed, but items already added to the hash stay there.
            TENVVSpaceLayerEntryFree(list);
            return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
        }
    }
    // *ppList is written only on success.
    if (ppList != nullptr) {
        *ppList = list;
    }
    return 0;
}
