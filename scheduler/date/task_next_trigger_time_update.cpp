/*
 * Computes a task's next trigger time from the current local date and writes it into
 * nextTriggerTime as "YYYY-MM-DD HH:MM", or as "N/A" when NextRunDay finds no later day. Once,
 * monthly and yearly tasks whose start date lies ahead get that start date. Otherwise today is
 * tried for a later run hour. Failing that, NextRunDay pushes the date forward, and
 * TENVSchedDateNormalize folds overflowing days and months into a real date.
 */
#include <cstdio>

#include "core/err.h"
#include "scheduler/date.h"

namespace {

enum : int { kOnce = 0, kDaily = 1, kWeekly = 2, kMonthly = 3, kYearly = 4 };

// The modulo lets callers pass weekday plus an offset: Saturday (6) plus 1 checks Sunday (0).
bool WeekdayOn(const TENV_SCHED_TASK& t, uint32_t weekday) { return qvx::sched::WeekDaySelected(t.week, weekday % 7); }

// Whether the task runs on today's date at all.
bool RunsToday(const TENV_SCHED_TASK& t, const TENV_SCHED_DATE& today, int startCmp)
{
    switch (t.type) {
    case kDaily:
        return true;
    case kWeekly:
        return WeekdayOn(t, today.weekday);
    case kOnce:
        return startCmp == 0;
    case kMonthly:
        return startCmp == 0 || today.day == t.startDay;
    case kYearly:
        return startCmp == 0 || (today.month == t.startMonth && today.day == t.startDay);
    default:
        return false;
    }
}

// The first run hour of today later than now, or -1.
long NextRunHourToday(const TENV_SCHED_TASK& t, const TENV_SCHED_DATE& now)
{
    // Hour and minute packed as HHMM so one compare orders them, e.g. 14:05 becomes 1405.
    const uint64_t nowHm = uint64_t{now.hour} * 100 + now.min;
    long next = -1;
    // The callback answers true while no run hour after now has been found, and false once one is
    // stored.
    qvx::sched::ForEachRunHour(t, [&](uint32_t h) {
        if (uint64_t{h} * 100 + t.runMin > nowHm) {
            next = static_cast<long>(h);
        }
        return next < 0;
    });
    return next;
}

// The next run day after today; false for a once task, which has none.
bool NextRunDay(const TENV_SCHED_TASK& t, TENV_SCHED_DATE* date)
{
    switch (t.type) {
    case kDaily:
        date->day += 1;
        return true;
    case kWeekly: {
        uint32_t d = 1;
        while (d <= 7 && !WeekdayOn(t, date->weekday + d)) {
            ++d;
        }
        date->day += d;  // 8 when no day is selected
        return true;
    }
    case kMonthly:
        // Today on or past the start day moves to next month, e.g. start day 5 on the 20th of
        // March gives April 5; month 13 is later folded into January by normalizing.
        if (t.startDay <= date->day) {
            date->month += 1;
        }
        date->day = t.startDay;
        return true;
    case kYearly:
        // A start month and day already reached this year move to the next year, e.g. start 3/1 on
        // 6/10 of 2024 gives 2025-03-01.
        if (t.startMonth < date->month || (t.startMonth == date->month && t.startDay <= date->day)) {
            date->year += 1;
        }
        date->month = t.startMonth;
        date->day = t.startDay;
        return true;
    default:
        return false;
    }
}

// The minute always comes from runMin; only the hour varies between callers.
void Write(TENV_SCHED_TASK* pTask, const TENV_SCHED_DATE& date, uint32_t hour)
{
    snprintf(pTask->nextTriggerTime, sizeof pTask->nextTriggerTime, "%04u-%02u-%02u %02u:%02u", date.year, date.month,
             date.day, hour, pTask->runMin);
}

}  // namespace

int TENVSchedTaskNextTriggerTimeUpdate(TENV_SCHED_TASK* pTask)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pTask, -1);
    // clang-format on
    TENV_SCHED_DATE now{};
    if (TENVSchedDateNowGet(&now) < 0) {
        TLIBC_LOG_ERR("get date failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        TLIBC_LOG_ERR("get trigger date failed. [%ld] [0x%04X %s:%d]", static_cast<long>(pTask->id), TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    int startCmp = 0;
    if (pTask->type == kOnce || pTask->type == kMonthly || pTask->type == kYearly) {
        const TENV_SCHED_DATE start{pTask->startYear, pTask->startMonth, pTask->startDay, 0, 0, 0};
        // Zero means today is the start date, which RunsToday treats as a run day for once,
        // monthly and yearly tasks; daily and weekly tasks keep 0 and never read it.
        startCmp = TENVSchedDateCompare(&now, &start);
        if (startCmp < 0) {
            // Not started yet: the start date as stored.
            Write(pTask, start, pTask->runHour);
            return 0;
        }
    }
    if (RunsToday(*pTask, now, startCmp)) {
        const long hour = NextRunHourToday(*pTask, now);
        if (hour >= 0) {
            Write(pTask, now, static_cast<uint32_t>(hour));
            return 0;
        }
    }
    TENV_SCHED_DATE next = now;
    if (!NextRunDay(*pTask, &next)) {
        snprintf(pTask->nextTriggerTime, sizeof pTask->nextTriggerTime, "N/A");
        return 0;
    }
    // Turns overflow into a real date, e.g. January 32 becomes February 1.
    if (TENVSchedDateNormalize(&next) < 0) {
        TLIBC_LOG_ERR("date normalization failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        TLIBC_LOG_ERR("get trigger date failed. [%ld] [0x%04X %s:%d]", static_cast<long>(pTask->id), TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    Write(pTask, next, pTask->runHour);
    return 0;
}
