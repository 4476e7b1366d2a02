#include <cstdlib>

#include "backend_internal.h"
#include "backends/backend_tenvschedule/store_write.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "scheduler/task_plugin.h"

namespace qvx::sched {

namespace {

// The task stored at the id into a new record; none (logged, code set) when
// it cannot be had.
Malloced<TENV_SCHED_TASK> LoadStored(Registry* reg, long id)
{
    Malloced<TENV_SCHED_TASK> task(static_cast<TENV_SCHED_TASK*>(calloc(1, sizeof(TENV_SCHED_TASK))));
    if (!task) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        TLIBC_LOG_ERR("Allocate TENV_SCHED_TASK failed. %m");
        return task;
    }
    if (TaskGetById(reg, id, task.get()) < 0) {
        TLIBC_LOG_ERR("get task failed. id:[%ld] [0x%04X %s:%d]", id, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        task.reset();
    }
    return task;
}

// Under the outermost write: the edit goes to the back-end only while the id
// still holds the task loaded before the hooks ran (what they were told).
// Meanwhile a hook, or another caller, may have edited it, or removed it and
// made another that took its id: that task is not written over.
int EditIfUnchanged(Registry* reg, TENV_SCHED_TASK* pTask, const TENV_SCHED_TASK& loaded)
{
    Malloced<TENV_SCHED_TASK> now = LoadStored(reg, pTask->id);
    if (!now) {
        return -1;
    }
    if (!TaskSameStored(*now, loaded)) {
        TLIBC_ERR_SET(TENV_ERR_SCHED_TASK_CHANGED);
        TLIBC_LOG_ERR("Task [%ld] changed while its plugins ran, not edited.", static_cast<long>(pTask->id));
        return -1;
    }
    return DispatchByBackend(reg, BackendOp::Edit, pTask);
}

}  // namespace

int TaskEdit(Registry* reg, TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    Malloced<TENV_SCHED_TASK> stored = LoadStored(reg, pTask->id);
    if (!stored) {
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
    int rc = -1;
    {
        // The outermost write, which both back-ends' edits join: its repairs
        // run first, and no other writer comes between the check and the
        // edit. The hooks run without it.
        StoreWrite write;
        if (write.ok()) {
            rc = EditIfUnchanged(reg, pTask, *stored);
        }
    }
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
