// Getters and predicates of the scheduled task's fields. Each checks its
// pointers (the output, then the buffer size, then the task), sets 0x0D00 and
// returns -1 on a bad one, else returns 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scheduler/task.h"

// The backend number as stored: -2 for the crontab task store, -3 for automatic power.
int TENVSchedTaskGetBackend(int32_t* pVal, const TENV_SCHED_TASK* pTask);
// The id is -1 while the task is new and not yet stored.
int TENVSchedTaskGetId(int32_t* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetOwner(uint32_t* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetStartYear(uint32_t* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetStartMonth(uint32_t* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetStartDay(uint32_t* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetRunHour(uint32_t* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetRunMin(uint32_t* pVal, const TENV_SCHED_TASK* pTask);
// 0 means one run a day; n means runs every n hours from the run hour. For example, run hour 8,
// repeat 3 and last work hour 17 give runs at 8, 11, 14 and 17 (see ForEachRunHour).
int TENVSchedTaskGetRepeatHour(uint32_t* pVal, const TENV_SCHED_TASK* pTask);
// Stored tasks may hold a value above 23; the repeat still stops at hour 23.
int TENVSchedTaskGetLastWorkHour(uint32_t* pVal, const TENV_SCHED_TASK* pTask);

// Flags: 1 only when the field is exactly 1 (a hash may have stored other numbers).
int TENVSchedTaskGetEnabled(int* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetSimpleEditForm(int* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetListable(int* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetCanEditName(int* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetCanEditOwner(int* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetCanRunAppSameTime(int* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetCanRunTaskSameTime(int* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetCanRunFromUI(int* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetCanDeleteFromUI(int* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetCanEditFromUI(int* pVal, const TENV_SCHED_TASK* pTask);

// Predicates: 1 or 0.
int TENVSchedTaskIsNew(int* pVal, const TENV_SCHED_TASK* pTask);
// These test the type field: 0 once, 1 daily, 2 weekly, 3 monthly, 4 yearly.
int TENVSchedTaskIsOnce(int* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskIsDaily(int* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskIsWeekly(int* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskIsMonthly(int* pVal, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskIsYearly(int* pVal, const TENV_SCHED_TASK* pTask);

// Texts: copied, cut to cbBuf.
int TENVSchedTaskGetName(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask);
// This field is computed by TENVSchedTaskNextTriggerTimeUpdate and never read from the store:
// "YYYY-MM-DD HH:MM", or "N/A".
int TENVSchedTaskGetNextTriggerTime(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask);
// The week text runs Sunday first; any character but '0' selects its day. For example, "0100000"
// selects Monday only, and a text shorter than seven characters selects none of the days it lacks.
int TENVSchedTaskGetWeek(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetEditDialog(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetEditForm(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetApp(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetAppName(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetAppArgs(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetAction(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask);
// The cmd field holds 16384 bytes, so a smaller buffer can cut the command short.
int TENVSchedTaskGetCmd(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask);
