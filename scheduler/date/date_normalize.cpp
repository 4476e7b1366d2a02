#include <ctime>

#include "date_internal.h"

int TENVSchedDateNormalize(TENV_SCHED_DATE* pDate)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pDate, -1);
    // clang-format on
    struct tm tm {};
    tm.tm_year = static_cast<int>(pDate->year) - 1900;
    tm.tm_mon = static_cast<int>(pDate->month) - 1;
    tm.tm_mday = static_cast<int>(pDate->day);
    tm.tm_hour = static_cast<int>(pDate->hour);
    tm.tm_min = static_cast<int>(pDate->min);
    // Let mktime find summer time itself: with 0, an evening hour in summer
    // would be read as winter time and land an hour later, on the next day.
    tm.tm_isdst = -1;
    return qvx::sched::DateFromTime(mktime(&tm), pDate);
}
