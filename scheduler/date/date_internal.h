// What the date functions share: a calendar time into the date record.
#pragma once

#include <ctime>

#include "core/err.h"
#include "scheduler/date.h"

namespace qvx::sched {

// Local date and time of t into *pDate; 0, or -1 with 0x2A00.
inline int DateFromTime(time_t t, TENV_SCHED_DATE* pDate)
{
    struct tm tm;
    if (t == static_cast<time_t>(-1) || localtime_r(&t, &tm) == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        TLIBC_LOG_ERR("localtime failed. %m");
        return -1;
    }
    pDate->year = static_cast<unsigned>(tm.tm_year + 1900);
    pDate->month = static_cast<unsigned>(tm.tm_mon + 1);
    pDate->day = static_cast<unsigned>(tm.tm_mday);
    pDate->weekday = static_cast<unsigned>(tm.tm_wday);
    pDate->hour = static_cast<unsigned>(tm.tm_hour);
    pDate->min = static_cast<unsigned>(tm.tm_min);
    return 0;
}

}  // namespace qvx::sched
