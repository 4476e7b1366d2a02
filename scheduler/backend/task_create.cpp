#include <cstdlib>

#include "backend_internal.h"
#include "core/err.h"
#include "scheduler/task_plugin.h"

namespace qvx::sched {

namespace {

// Packages hear of a creation that no back-end took: "task_create" after the
// change, with the new task and RESULT -1.
void RunCreatePlugins(TENV_SCHED_TASK* pTask)
{
    auto* plugin = static_cast<TENV_SCHED_PLUGIN*>(calloc(1, sizeof(TENV_SCHED_PLUGIN)));
    if (plugin == nullptr) {
        return;
    }
    if (TENVSchedTaskPluginInit(plugin, "task_create", nullptr, pTask) == 0) {
        plugin->result = -1;
        if (TENVSchedTaskPluginRun(TLIBC_PLUGIN_POST, plugin) < 0) {
            TLIBC_LOG_ERR("Fail to execute task plugin (POST)");
        }
        TENVSchedTaskPluginExit(plugin);
    }
    free(plugin);
}

}  // namespace

int TaskCreate(Registry* reg, TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    bool none = false;
    const int rc = DispatchByBackend(reg, BackendOp::Create, pTask, &none);
    if (none) {
        // The scripts leave the walk's code for the caller.
        const int saved = TLIBCErrGet();
        const char* file = TLIBCErrGetFile();
        const int line = TLIBCErrGetLine();
        RunCreatePlugins(pTask);
        TLIBCErrSet(saved, file, line);
    }
    return rc;
}

}  // namespace qvx::sched

int TENVSchedTaskCreate(TENV_SCHED_TASK* pTask) { return qvx::sched::TaskCreate(qvx::sched::ProcessRegistry(), pTask); }
