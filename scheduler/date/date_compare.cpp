#include "core/err.h"
#include "scheduler/date.h"

int TENVSchedDateCompare(const TENV_SCHED_DATE* pDate1, const TENV_SCHED_DATE* pDate2)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pDate1, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != pDate2, -1);
    const uint32_t a[] = {pDate1->year, pDate1->month, pDate1->day};
    const uint32_t b[] = {pDate2->year, pDate2->month, pDate2->day};
    for (int i = 0; i < 3; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}
