/*
 * Fills a record for an id: -1 yields the defaults of the back-end already named in the record,
 * and any other id yields the stored task. Ids below -1 are refused.
 */
#include "backend_internal.h"
#include "core/err.h"

namespace qvx::sched {

int TaskLoad(Registry* reg, long id, TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(-1 <= id, -1);
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    // The defaults depend on pTask->backend as the caller left it, since the record is not reset
    // first.
    if (id == -1) {
        if (TaskGetDefault(reg, pTask) < 0) {
            TLIBC_LOG_ERR("get default task failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine());
            return -1;
        }
        return 0;
    }
    if (TaskGetById(reg, id, pTask) < 0) {
        TLIBC_LOG_ERR("get task failed. [%ld] [0x%04X %s:%d]", id, TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}

}  // namespace qvx::sched

int TENVSchedTaskLoad(long id, TENV_SCHED_TASK* pTask)
{
    return qvx::sched::TaskLoad(qvx::sched::ProcessRegistry(), id, pTask);
}
