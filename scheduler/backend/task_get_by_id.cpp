/*
 * Finds a task by id across all back-ends, whatever the record's backend field says. An entry is
 * asked only if it has get_by_id and, where it has owns_id, that returns 1. An answer of 1 means
 * found, 0 means not here and the walk goes on, and a negative answer stops the walk with -1.
 */
#include "backend_internal.h"
#include "core/err.h"

namespace qvx::sched {

int TaskGetById(Registry* reg, long id, TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    if (!RegistryReady(reg)) {
        return -1;
    }
    for (int i = 0; i < reg->count; ++i) {
        const TENV_SCHED_BACKEND& entry = reg->entries[i];
        if (entry.get_by_id == nullptr || (entry.owns_id != nullptr && entry.owns_id(id) != 1)) {
            continue;
        }
        const int rc = entry.get_by_id(id, pTask);
        if (rc == 1) {
            return 0;
        }
        if (rc < 0) {
            TLIBC_LOG_ERR("Failed to get_by_id for backend [%d] id:[%ld] [0x%04X %s:%d]", i, id, TLIBCErrGet(),
                          TLIBCErrGetFile(), TLIBCErrGetLine());
            return -1;
        }
    }
    TLIBC_LOG_ERR("No %s backend is found for task [%ld] ", "get_by_id", id);
    TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND);
    return -1;
}

}  // namespace qvx::sched

int TENVSchedTaskGetById(long id, TENV_SCHED_TASK* pTask)
{
    return qvx::sched::TaskGetById(qvx::sched::ProcessRegistry(), id, pTask);
}
