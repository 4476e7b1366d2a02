#include "backends/backends_internal.h"
#include "core/err.h"
#include "tenvautopower_internal.h"

int tenvautopower_edit(TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    // One lock over the power schedule's write, the board and the crontab.
    qvx::sched::WriteLock lock;
    if (!lock.ok()) {
        return -1;
    }
    // The stored entry takes the id of its new contents; the task keeps the
    // id it was loaded with.
    if (tenvautopower_psched_set(pTask->id, pTask) < 0) {
        TLIBC_LOG_ERR("set task failed. [%ld] [0x%04X %s:%d]", static_cast<long>(pTask->id), TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (tenvautopower_sync() < 0) {
        TLIBC_LOG_ERR("sync hw autopower failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}
