/*
 * Adds a power-on or power-off entry built from a task, under the write lock. The task becomes an
 * entry, the entry's fields make its id, tenvautopower_psched_set stores it in the list that
 * appArgs picks, and tenvautopower_sync pushes the file to the board and the crontab lines.
 */
#include <cstring>

#include "backends/backends_internal.h"
#include "core/err.h"
#include "qvx/copy_text.h"
#include "tenvautopower_internal.h"

int tenvautopower_create(TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    // One lock over the power schedule's write, the board and the crontab.
    qvx::sched::WriteLock lock;
    if (!lock.ok()) {
        return -1;
    }
    TENV_POWER_SCHED entry;
    // Fails with the range code for an hour over 23, a minute over 59 or no weekday, before
    // appArgs is looked at.
    if (tenvautopower_to_psched(pTask, &entry) < 0) {
        TLIBC_LOG_ERR("convert task from power schedule failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    int bOff;
    if (strcmp(pTask->appArgs, "poweron") == 0) {
        bOff = 0;
    } else if (strcmp(pTask->appArgs, "poweroff") == 0) {
        bOff = 1;
    } else {
        TLIBC_LOG_ERR("Invalid app args for power [%s]", pTask->appArgs);
        return -1;
    }
    const long id = tenvautopower_get_from_psched(&entry, bOff);
    pTask->id = static_cast<int32_t>(id);
    if (pTask->name[0] == '\0') {
        qvx::CopyText(pTask->name, "Power task");
    }
    // An identical entry is replaced by itself; otherwise the entry is added.
    if (tenvautopower_psched_set(id, pTask) < 0) {
        TLIBC_LOG_ERR("set task failed. [%ld] [0x%04X %s:%d]", id, TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (tenvautopower_sync() < 0) {
        TLIBC_LOG_ERR("sync power hw failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        // A failed sync leaves the file written and the mark standing, so the next repair finishes
        // it.
        return -1;
    }
    return 0;
}
