/*
 * Prepares a task-scheduler plugin for one event and holds the old and new task that
 * TENVSchedTaskPluginRun later exports. At least one of the two tasks must be given.
 */
#include <cstring>

#include "core/err.h"
#include "scheduler/task_plugin.h"

int TENVSchedTaskPluginInit(TENV_SCHED_PLUGIN* pPlugin, const char* szEvent, TENV_SCHED_TASK* pOrgTask,
                            TENV_SCHED_TASK* pNewTask)
{
    if (pPlugin == nullptr || szEvent == nullptr || (pOrgTask == nullptr && pNewTask == nullptr)) {
        if (pPlugin != nullptr) {
            // Clearing ready makes a later TENVSchedTaskPluginRun refuse this plugin.
            pPlugin->plugin.ready = 0;
        }
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    // Everything is cleared before the tasks are stored, so no earlier state survives a new init.
    memset(pPlugin, 0, sizeof *pPlugin);
    pPlugin->pOrgTask = pOrgTask;
    pPlugin->pNewTask = pNewTask;
    pPlugin->result = 0;
    if (TLIBCPluginInit("task_scheduler", szEvent, &pPlugin->plugin) != 0) {
        TLIBC_LOG_ERR("Fail to do plugin init[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        pPlugin->plugin.ready = 0;
        return -1;
    }
    return 0;
}
