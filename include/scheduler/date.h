// Next trigger time of a task and the small date record and functions around
// it. Dates are local time (TZ).
#pragma once

#include <cstdint>

#include "scheduler/task.h"

struct TENV_SCHED_DATE {
    uint32_t year;     // four digits
    uint32_t month;    // 1..12
    uint32_t day;      // 1..31
    uint32_t weekday;  // 0 Sunday..6 Saturday, filled by NowGet and Normalize
    uint32_t hour;
    uint32_t min;
};

// Writes "%04u-%02u-%02u %02u:%02u", or "N/A" for a once task that will not
// run again, into the task's next-trigger-time field.
int TENVSchedTaskNextTriggerTimeUpdate(TENV_SCHED_TASK* pTask);
int TENVSchedDateNowGet(TENV_SCHED_DATE* pDate);
// By year, month and day only: -1, 0 or 1 (-1 too for a NULL argument).
int TENVSchedDateCompare(const TENV_SCHED_DATE* pDate1, const TENV_SCHED_DATE* pDate2);
int TENVSchedDateNormalize(TENV_SCHED_DATE* pDate);
// "YYYY/M/D" or "YYYY/MM/DD" (day of one to three digits): year, month, day.
int TENVSchedDateParse(const char* szDateOrg, TENV_SCHED_DATE* pDate);
// "H:M" to "HH:MM": hour and min; ranges are not checked.
int TENVSchedTimeParse(const char* szTimeOrg, TENV_SCHED_DATE* pDate);
// Comma-separated names to a week text of count '1'/'0' characters, and back.
// Both answer in a static 4096-byte buffer, or NULL.
char* TENVSchedWeekFromNames(const char* szNames, const char* const* table, int count);
char* TENVSchedWeekToNames(const char* szWeek, const char* const* table, int count);
// Seeds random() once per process (time plus process id).
void TENVSchedRandomSeed(void);
