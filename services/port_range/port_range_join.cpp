/*
 * Merges every range of the source list into the target through the sorted add, leaving the source
 * unchanged.
 */
#include "core/err.h"
#include "services/port_range.h"

int TLIBPortRangeJoin(TENV_PORT_RANGE_LIST* pTarget, const TENV_PORT_RANGE_LIST* pSource)
{
    if (pTarget == nullptr || pSource == nullptr) {
        TLIBC_LOG_ERR("Bad parameters.");
        return -1;
    }
    for (const TENV_SERVICE_CONF_PORT* p = pSource->pFirst; p != nullptr; p = p->next) {
        // Copied since the add may set last on the node it is given.
        TENV_SERVICE_CONF_PORT node = *p;
        if (TLIBPortRangeAdd(pTarget, &node) < 0) {
            TLIBC_LOG_ERR("Failed to TLIBPortRangeAdd().");
            return -1;
        }
    }
    return 0;
}
