#include "core/err.h"
#include "tenvschedule_internal.h"

int tenvschedule_edit(TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    // One lock over the write of the store and the crontab's task lines.
    qvx::sched::StoreWrite write;
    if (!write.ok()) {
        return -1;
    }
    // A task whose section is gone is added again under its own id.
    if (tenvschedule_section_save(pTask->id, pTask) < 0) {
        TLIBC_LOG_ERR("set task failed. [%ld] [0x%04X %s:%d]", static_cast<long>(pTask->id), TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (tenvschedule_sync() < 0) {
        TLIBC_LOG_ERR("sync crontab failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}
