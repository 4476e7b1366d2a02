/*
 * Allocates a zeroed task record and fills it with the defaults of the tenvschedule back-end; when
 * either step fails it frees the record and gives NULL.
 */
#include <cstdlib>

#include "backend_internal.h"
#include "core/err.h"

namespace qvx::sched {

TENV_SCHED_TASK* TaskAlloc(Registry* reg)
{
    auto* pTask = static_cast<TENV_SCHED_TASK*>(calloc(1, sizeof(TENV_SCHED_TASK)));
    if (pTask == nullptr) {
        TLIBC_LOG_ERR("Allocate TENV_SCHED_TASK failed. %m");
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    // DispatchByBackend picks the back-end by this field, so it has to be set before the defaults
    // are asked for.
    pTask->backend = TENV_SCHED_BACKEND_TENVSCHEDULE;
    if (TaskGetDefault(reg, pTask) < 0) {
        TLIBC_LOG_ERR("Init task to default failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        free(pTask);
        return nullptr;
    }
    return pTask;
}

}  // namespace qvx::sched

TENV_SCHED_TASK* TENVSchedTaskAlloc(void) { return qvx::sched::TaskAlloc(qvx::sched::ProcessRegistry()); }
