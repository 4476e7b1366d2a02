/*
 * Reads an id back into an entry and the list it belongs to. Quotient 6 is a disabled on entry, 7
 * an enabled on entry, 8 a disabled off entry and 9 an enabled off entry; other quotients are not
 * this backend's, and tenvautopower_owns_id is that test alone.
 */
#include "tenvautopower_internal.h"

int tenvautopower_id_decode(long id, TENV_POWER_SCHED* pSched, int* pbOff)
{
    const long quotient = id / TENV_AUTOPOWER_ID_STEP;
    if (quotient < 6 || quotient > 9) {
        return 0;
    }
    if (pSched != nullptr) {
        pSched->enabled = (quotient == 7 || quotient == 9) ? 1 : 0;
        pSched->mask = static_cast<unsigned char>((id / 10000) % 1000);
        pSched->hour = static_cast<unsigned char>((id / 100) % 100);
        pSched->minute = static_cast<unsigned char>(id % 100);
    }
    if (pbOff != nullptr) {
        *pbOff = quotient >= 8 ? 1 : 0;
    }
    return 1;
}

int tenvautopower_owns_id(long id) { return tenvautopower_id_decode(id, nullptr, nullptr); }
