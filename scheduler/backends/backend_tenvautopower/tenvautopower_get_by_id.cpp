/*
 * Looks up one power task by its id and returns 1 with the task filled from defaults, the entry
 * and its next trigger time. An id outside this backend's range, or no entry with that id, gives
 * 0; a failed read or fill gives -1.
 */
#include <cstdio>

#include "core/err.h"
#include "scheduler/date.h"
#include "tenvautopower_internal.h"

int tenvautopower_get_by_id(long id, TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    // Set before any return, so a task that is not found still names this backend.
    pTask->backend = TENV_SCHED_BACKEND_TENVAUTOPOWER;
    int bOff = 0;
    if (!tenvautopower_id_decode(id, nullptr, &bOff)) {
        return 0;
    }
    qvx::sched::PowerReadReady();
    TENV_POWER_SCHED list[TENV_AUTOPOWER_MAX];
    int index = 0;
    const int n = qvx::sched::AutoPowerEntryFind(id, bOff, list, &index);
    if (n < 0) {
        return -1;
    }
    if (index == n) {
        return 0;
    }
    if (tenvautopower_get_default(pTask) < 0) {
        TLIBC_LOG_ERR("Get default failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    snprintf(pTask->name, sizeof pTask->name, "Power%s %d", bOff ? "off" : "on", index);
    pTask->id = static_cast<int32_t>(id);
    if (tenvautopower_task_from_psched(&list[index], bOff, pTask) < 0) {
        TLIBC_LOG_ERR("Get task from Power schedule failed. id:[%ld]", id);
        return -1;
    }
    if (TENVSchedTaskNextTriggerTimeUpdate(pTask) < 0) {
        TLIBC_LOG_ERR("Failed to obtain next trigger time. id:[%ld]. [0x%04X %s:%d]", id, TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 1;
}
