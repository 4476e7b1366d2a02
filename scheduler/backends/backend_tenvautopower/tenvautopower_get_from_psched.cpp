/*
 * Builds an id from an entry: enabled 1, mask 127 and 22:05 on the on list give
 * TENV_AUTOPOWER_ID_ON + TENV_AUTOPOWER_ID_STEP + 1272205.
 */
#include "tenvautopower_internal.h"

long tenvautopower_get_from_psched(const TENV_POWER_SCHED* pSched, int bOff)
{
    if (pSched == nullptr) {
        return -1;
    }
    const long base = bOff ? TENV_AUTOPOWER_ID_OFF : TENV_AUTOPOWER_ID_ON;
    return base + pSched->enabled * TENV_AUTOPOWER_ID_STEP + pSched->mask * 10000L + pSched->hour * 100L +
           pSched->minute;
}
