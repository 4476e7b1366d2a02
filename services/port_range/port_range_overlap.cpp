/*
 * Writes the ports common to two range lists into a result list, adding each intersection through
 * the merging add.
 */
#include "core/err.h"
#include "services/port_range.h"

int TLIBPortRangeOverlap(const TENV_PORT_RANGE_LIST* pFirst, const TENV_PORT_RANGE_LIST* pSecond,
                         TENV_PORT_RANGE_LIST* pResult)
{
    if (pFirst == nullptr || pSecond == nullptr || pResult == nullptr) {
        TLIBC_LOG_ERR("Bad parameters.");
        return -1;
    }
    // Both lists are sorted and merged: one walk over each.
    const TENV_SERVICE_CONF_PORT* r = pSecond->pFirst;
    for (const TENV_SERVICE_CONF_PORT* s = pFirst->pFirst; s != nullptr && r != nullptr; s = s->next) {
        // A range of the second list ending before s starts can match no later s either, since
        // both lists are sorted.
        while (r != nullptr && r->last < s->first) {
            r = r->next;
        }
        while (r != nullptr && r->first <= s->last) {
            TENV_SERVICE_CONF_PORT node{};
            node.first = r->first > s->first ? r->first : s->first;
            node.last = r->last < s->last ? r->last : s->last;
            node.kind = node.first != node.last ? 1 : 0;
            if (TLIBPortRangeAdd(pResult, &node) < 0) {
                TLIBC_LOG_ERR("Failed to TLIBPortRangeAdd().");
                return -1;
            }
            // With s 10-20 and r 15-30, 15-20 is added and r is kept, so a next s of 25-40 yields
            // 25-30.
            if (r->last > s->last) {
                break;  // r reaches into the next s
            }
            r = r->next;
        }
    }
    return 0;
}
