#include <ctime>

#include "date_internal.h"

int TENVSchedDateNowGet(TENV_SCHED_DATE* pDate)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pDate, -1);
    // clang-format on
    return qvx::sched::DateFromTime(time(nullptr), pDate);
}
