/*
 * Allocates an empty zeroed range list, and frees one with all its nodes; freeing null does
 * nothing.
 */
#include <cstdlib>

#include "services/port_range.h"

TENV_PORT_RANGE_LIST* TLIBPortRangeCreate(void)
{
    return static_cast<TENV_PORT_RANGE_LIST*>(calloc(1, sizeof(TENV_PORT_RANGE_LIST)));
}

void TLIBPortRangeFree(TENV_PORT_RANGE_LIST* pList)
{
    if (pList != nullptr) {
        TENVServicePortInfoFree(pList->pFirst);
        free(pList);
    }
}
