/*
 * Turns a stored entry into a task of this backend, with a fixed app, labels and rights and with
 * its next trigger time; -1 when that time cannot be worked out.
 */
#include <cstdio>

#include "core/err.h"
#include "qvx/copy_text.h"
#include "scheduler/date.h"
#include "tenvautopower_internal.h"

int tenvautopower_task_from_psched(const TENV_POWER_SCHED* pSched, int bOff, TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pSched && NULL != pTask, -1);
    pTask->state = pSched->enabled == 1 ? 1 : 0;
    for (int day = 0; day < 7; ++day) {
        // Bit day of the mask gives character day of week: mask 65 sets bits 0 and 6, which gives
        // "1000001".
        pTask->week[day] = (pSched->mask & (1 << day)) ? '1' : '0';
    }
    pTask->week[7] = '\0';
    // Type 1 for all seven days (mask 127), else 2.
    pTask->type = pSched->mask == 127 ? 1 : 2;
    pTask->runHour = pSched->hour;
    pTask->runMin = pSched->minute;
    pTask->repeatHour = 0;
    pTask->lastWorkHour = pSched->hour;
    pTask->listable = 1;
    pTask->canEditName = 0;
    pTask->canEditOwner = 0;
    // Only power-off can be run from the UI; tenvautopower_run does nothing for power-on.
    pTask->canRunFromUI = bOff ? 1 : 0;
    pTask->canRunTaskSameTime = 1;
    pTask->canRunAppSameTime = 1;
    qvx::CopyText(pTask->app, "TENV.QDS.TaskScheduler.AutoPower");
    snprintf(pTask->appArgs, sizeof pTask->appArgs, "power%s", bOff ? "off" : "on");
    qvx::CopyText(pTask->appName, "#schedule:power_on_off#");
    qvx::CopyText(pTask->action, bOff ? "#schedule:power_off#" : "#schedule:power_on#");
    pTask->backend = TENV_SCHED_BACKEND_TENVAUTOPOWER;
    return TENVSchedTaskNextTriggerTimeUpdate(pTask) < 0 ? -1 : 0;
}
