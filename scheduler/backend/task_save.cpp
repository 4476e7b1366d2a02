/*
 * Stores a task: id -1 means new and goes to TaskCreate, and any other id goes to TaskEdit, so a
 * record that TaskLoad filled for -1 is created on save.
 */
#include "backend_internal.h"
#include "core/err.h"

namespace qvx::sched {

int TaskSave(Registry* reg, TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    if (pTask->id == -1) {
        if (TaskCreate(reg, pTask) < 0) {
            TLIBC_LOG_ERR("Add task failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
            return -1;
        }
        return 0;
    }
    // TaskEdit refuses the change when the stored task changed while its hooks ran.
    if (TaskEdit(reg, pTask) < 0) {
        TLIBC_LOG_ERR("Set task failed. [%ld] [0x%04X %s:%d]", static_cast<long>(pTask->id), TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}

}  // namespace qvx::sched

int TENVSchedTaskSave(TENV_SCHED_TASK* pTask) { return qvx::sched::TaskSave(qvx::sched::ProcessRegistry(), pTask); }
