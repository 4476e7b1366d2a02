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
    int index = 0;
    while (index < n && tenvautopower_get_from_psched(&pList[index], bOff) != id) {
        ++index;
    }
    *pIndex = index;
    return n;
}

}  // namespace qvx::sched
