#include "core/err.h"
#include "tenvautopower_internal.h"

namespace qvx::sched {

int AutoPowerEntryFind(long id, int bOff, TENV_POWER_SCHED* pList, int* pIndex)
{
    const int n = TENVAutoPowerConfGet(bOff, TENV_AUTOPOWER_MAX, pList);
    if (n < 0) {
        TLIBC_LOG_ERR("Get auto poweron conf failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    // A damaged entry can share its id with a good one: it is never found.
    int index = 0;
    while (index < n && (!qvx::services::PowerEntryInRange(pList[index]) ||
                         tenvautopower_get_from_psched(&pList[index], bOff) != id)) {
        ++index;
    }
    *pIndex = index;
    return n;
}

}  // namespace qvx::sched
