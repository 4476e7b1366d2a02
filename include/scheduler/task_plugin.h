// The "task_scheduler" event plug-ins around task changes: the old and the
// new task and the result reach the scripts as environment variables.
#pragma once

#include "core/plugin.h"
#include "scheduler/task.h"

// Allocated zeroed by the caller, freed by the caller after Exit.
struct TENV_SCHED_PLUGIN {
    TLIBPLUGIN plugin;
    int result;                 // exported as RESULT
    TENV_SCHED_TASK* pOrgTask;  // before the change (ORG_), may be NULL
    TENV_SCHED_TASK* pNewTask;  // after the change (NEW_), may be NULL
};

int TENVSchedTaskPluginInit(TENV_SCHED_PLUGIN* pPlugin, const char* szEvent, TENV_SCHED_TASK* pOrgTask,
                            TENV_SCHED_TASK* pNewTask);
// phase TLIBC_PLUGIN_PRE (4) or TLIBC_PLUGIN_POST (5).
int TENVSchedTaskPluginRun(int phase, TENV_SCHED_PLUGIN* pPlugin);
int TENVSchedTaskPluginExit(TENV_SCHED_PLUGIN* pPlugin);
