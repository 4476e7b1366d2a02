/*
 * Adds a task under the lowest free id, naming it "Task <id>" when its name is empty, then saves
 * its section and rewrites the crontab. One StoreWrite holds the lock from the choice of the id to
 * the crontab's last line, and the inner writes of the save and the sync join it.
 */
#include <cstdio>

#include "core/err.h"
#include "tenvschedule_internal.h"

int tenvschedule_create(TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    // One lock from the choice of the id through the crontab's last line.
    qvx::sched::StoreWrite write;
    if (!write.ok()) {
        return -1;
    }
    long id = 0;
    if (tenvschedule_next_id(&id) < 0) {
        return -1;
    }
    if (pTask->name[0] == '\0') {
        snprintf(pTask->name, sizeof pTask->name, "Task %ld", id);
    }
    pTask->id = static_cast<int32_t>(id);
    if (tenvschedule_section_save(id, pTask) < 0) {
        TLIBC_LOG_ERR("set task failed. [%ld] [0x%04X %s:%d]", id, TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (tenvschedule_sync() < 0) {
        TLIBC_LOG_ERR("sync crontab failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}
