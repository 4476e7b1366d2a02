#include <cstdlib>

#include "backend_internal.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "scheduler/task_plugin.h"

namespace qvx::sched {

int TaskEdit(Registry* reg, TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    Malloced<TENV_SCHED_TASK> stored(static_cast<TENV_SCHED_TASK*>(calloc(1, sizeof(TENV_SCHED_TASK))));
    if (!stored) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        TLIBC_LOG_ERR("Allocate TENV_SCHED_TASK failed. %m");
        return -1;
    }
    if (TaskGetById(reg, pTask->id, stored.get()) < 0) {
        TLIBC_LOG_ERR("get task failed. id:[%ld] [0x%04X %s:%d]", static_cast<long>(pTask->id), TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    Malloced<TENV_SCHED_PLUGIN> plugin(static_cast<TENV_SCHED_PLUGIN*>(calloc(1, sizeof(TENV_SCHED_PLUGIN))));
    if (!plugin || TENVSchedTaskPluginInit(plugin.get(), "task_edit", stored.get(), pTask) != 0) {
        // Without the hooks no package would hear of the change: no edit.
        if (!plugin) {
            TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        }
        return -1;
    }
    if (TENVSchedTaskPluginRun(TLIBC_PLUGIN_PRE, plugin.get()) < 0) {
        TLIBC_LOG_ERR("Fail to execute task plugin (PRE)");
    }
    const int rc = DispatchByBackend(reg, BackendOp::Edit, pTask);
    // The scripts leave the edit's code for the caller.
    const int saved = TLIBCErrGet();
    const char* file = TLIBCErrGetFile();
    const int line = TLIBCErrGetLine();
    plugin->result = rc;
    if (TENVSchedTaskPluginRun(TLIBC_PLUGIN_POST, plugin.get()) < 0) {
        TLIBC_LOG_ERR("Fail to execute task plugin (POST)");
    }
    TENVSchedTaskPluginExit(plugin.get());
    TLIBCErrSet(saved, file, line);
    return rc;
}

}  // namespace qvx::sched

int TENVSchedTaskEdit(TENV_SCHED_TASK* pTask) { return qvx::sched::TaskEdit(qvx::sched::ProcessRegistry(), pTask); }
