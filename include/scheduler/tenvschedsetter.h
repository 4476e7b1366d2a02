// Setters of the scheduled task's fields. Each checks its pointers (the text,
// then the task), sets 0x0D00 and returns -1 on a NULL one, else returns 0.
#pragma once

#include <cstdint>

#include "scheduler/task.h"

// Numbers: stored unchanged.
int TENVSchedTaskSetBackend(TENV_SCHED_TASK* pTask, int32_t value);
int TENVSchedTaskSetId(TENV_SCHED_TASK* pTask, int32_t value);
int TENVSchedTaskSetOwner(TENV_SCHED_TASK* pTask, uint32_t value);
int TENVSchedTaskSetStartYear(TENV_SCHED_TASK* pTask, uint32_t value);
int TENVSchedTaskSetStartMonth(TENV_SCHED_TASK* pTask, uint32_t value);
int TENVSchedTaskSetStartDay(TENV_SCHED_TASK* pTask, uint32_t value);
int TENVSchedTaskSetRunHour(TENV_SCHED_TASK* pTask, uint32_t value);
int TENVSchedTaskSetRunMin(TENV_SCHED_TASK* pTask, uint32_t value);
int TENVSchedTaskSetRepeatHour(TENV_SCHED_TASK* pTask, uint32_t value);
int TENVSchedTaskSetLastWorkHour(TENV_SCHED_TASK* pTask, uint32_t value);

// Flags: 1 stores 1, any other value 0. Enabled sets the state (1 enabled, 0 disabled).
int TENVSchedTaskSetEnabled(TENV_SCHED_TASK* pTask, int value);
int TENVSchedTaskSetSimpleEditForm(TENV_SCHED_TASK* pTask, int value);
int TENVSchedTaskSetListable(TENV_SCHED_TASK* pTask, int value);
int TENVSchedTaskSetCanEditName(TENV_SCHED_TASK* pTask, int value);
int TENVSchedTaskSetCanEditOwner(TENV_SCHED_TASK* pTask, int value);
int TENVSchedTaskSetCanRunAppSameTime(TENV_SCHED_TASK* pTask, int value);
int TENVSchedTaskSetCanRunTaskSameTime(TENV_SCHED_TASK* pTask, int value);
int TENVSchedTaskSetCanRunFromUI(TENV_SCHED_TASK* pTask, int value);
int TENVSchedTaskSetCanDeleteFromUI(TENV_SCHED_TASK* pTask, int value);
int TENVSchedTaskSetCanEditFromUI(TENV_SCHED_TASK* pTask, int value);

// Types: 0 once, 1 daily, 2 weekly, 3 monthly, 4 yearly.
int TENVSchedTaskSetTypeOnce(TENV_SCHED_TASK* pTask);
int TENVSchedTaskSetTypeDaily(TENV_SCHED_TASK* pTask);
int TENVSchedTaskSetTypeWeekly(TENV_SCHED_TASK* pTask);
int TENVSchedTaskSetTypeMonthly(TENV_SCHED_TASK* pTask);
int TENVSchedTaskSetTypeYearly(TENV_SCHED_TASK* pTask);

// Texts: copied, cut to the field's width.
int TENVSchedTaskSetName(TENV_SCHED_TASK* pTask, const char* szVal);
int TENVSchedTaskSetWeek(TENV_SCHED_TASK* pTask, const char* szVal);
int TENVSchedTaskSetEditDialog(TENV_SCHED_TASK* pTask, const char* szVal);
int TENVSchedTaskSetEditForm(TENV_SCHED_TASK* pTask, const char* szVal);
int TENVSchedTaskSetApp(TENV_SCHED_TASK* pTask, const char* szVal);
int TENVSchedTaskSetAppName(TENV_SCHED_TASK* pTask, const char* szVal);
int TENVSchedTaskSetAppArgs(TENV_SCHED_TASK* pTask, const char* szVal);
int TENVSchedTaskSetAction(TENV_SCHED_TASK* pTask, const char* szVal);
int TENVSchedTaskSetCmd(TENV_SCHED_TASK* pTask, const char* szVal);
