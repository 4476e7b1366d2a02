/*
 * Fills the record with the defaults of the back-end its backend field names, so that field must
 * be set first, as TaskAlloc does.
 */
#include "backend_internal.h"
#include "core/err.h"

namespace qvx::sched {

int TaskGetDefault(Registry* reg, TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    return DispatchByBackend(reg, BackendOp::GetDefault, pTask);
}

}  // namespace qvx::sched

int TENVSchedTaskGetDefault(TENV_SCHED_TASK* pTask)
{
    return qvx::sched::TaskGetDefault(qvx::sched::ProcessRegistry(), pTask);
}
