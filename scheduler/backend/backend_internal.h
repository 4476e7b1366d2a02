// The registry and its walks. Files, callees first: backend_init
// (registration and the process registry; calls the back-ends' init
// functions, the leaves that fill their entries), backend_dispatch (the walk
// by back-end), task_get_by_id (the walk by id), task_get_default,
// task_create, task_edit (the plug-in hooks around the edit, which holds
// the task store's outermost write, backends/backend_tenvschedule/
// store_write.h, from its check of the stored task through the back-end's
// edit), task_alloc,
// task_load, task_save, task_free.
#pragma once

#include "scheduler/backend.h"

namespace qvx::sched {

// Registers the back-ends when that has not happened yet; false (logged)
// when registration fails.
bool RegistryReady(Registry* reg);

enum class BackendOp { Create, Edit, GetDefault };

// Runs the operation of the first entry whose id is the task's backend field;
// its result, or -1 (0x2000 and *pNone true when no entry has it).
int DispatchByBackend(Registry* reg, BackendOp op, TENV_SCHED_TASK* pTask, bool* pNone = nullptr);

}  // namespace qvx::sched
