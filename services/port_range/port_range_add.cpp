/*
 * Adds a port range to a singly linked list kept sorted and merged, so no two nodes overlap or
 * touch. A new node goes before the first node reaching first-1, then swallows the following nodes
 * that start by last+1; kind then ends as 1 for a range, 0 for one port.
 */
#include <cstdint>
#include <cstdlib>

#include "core/err.h"
#include "services/port_range.h"

int TLIBPortRangeAdd(TENV_PORT_RANGE_LIST* pList, TENV_SERVICE_CONF_PORT* pNode)
{
    if (pList == nullptr || pNode == nullptr) {
        TLIBC_LOG_ERR("Bad parameters.");
        return -1;
    }
    // kind 0 is a single port, so the caller's node gets last set from first.
    if (pNode->kind == 0) {
        pNode->last = pNode->first;
    }
    // A range written backwards would break the order the merge relies on.
    unsigned first = pNode->first < pNode->last ? pNode->first : pNode->last;
    unsigned last = pNode->first < pNode->last ? pNode->last : pNode->first;
    // "last + 1" in 64 bits: a range ending at the top of unsigned still
    // touches nothing beyond it.
    TENV_SERVICE_CONF_PORT** link = &pList->pFirst;
    while (*link != nullptr && static_cast<uint64_t>((*link)->last) + 1 < first) {
        link = &(*link)->next;
    }
    auto* node = static_cast<TENV_SERVICE_CONF_PORT*>(calloc(1, sizeof(TENV_SERVICE_CONF_PORT)));
    if (node == nullptr) {
        TLIBC_LOG_ERR("Out of memory");
        return -1;
    }
    // Adding 15-30 to a list holding 10-20 links 10-30 before it, and the loop below then frees
    // 10-20.
    node->first = *link != nullptr && (*link)->first < first ? (*link)->first : first;
    node->last = last;
    node->next = *link;
    *link = node;
    ++pList->count;
    while (node->next != nullptr && node->next->first <= static_cast<uint64_t>(node->last) + 1) {
        TENV_SERVICE_CONF_PORT* gone = node->next;
        if (gone->last > node->last) {
            node->last = gone->last;
        }
        node->next = gone->next;
        free(gone);
        --pList->count;
    }
    node->kind = node->first != node->last ? 1 : 0;
    return 0;
}
