// Back-ends that store and trigger scheduled tasks, the process-wide registry
// of them, and the task operations the rest of the system calls: allocate,
// free, load and save a task.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scheduler/task.h"

// Back-end ids.
#define TENV_SCHED_BACKEND_TENVSCHEDULE (-2)
#define TENV_SCHED_BACKEND_TENVAUTOPOWER (-3)

// One registry entry: a back-end's id, name and operations (NULL: not offered).
struct TENV_SCHED_BACKEND {
    int32_t id;
    const char* name;
    int (*sync_all)(void);
    int (*create)(TENV_SCHED_TASK* pTask);  // gives the task its id
    int (*edit)(TENV_SCHED_TASK* pTask);
    int (*remove_by_id)(long id);  // 1 removed, 0 absent, -1 error
    int (*get_default)(TENV_SCHED_TASK* pTask);
    int (*owns_id)(long id);                            // 1 or 0
    int (*get_by_id)(long id, TENV_SCHED_TASK* pTask);  // 1 found, 0 not here, -1 error
    int (*run)(TENV_SCHED_TASK* pTask, int* pStatusCode, char* szComment, size_t cbComment);
    // Appends the tasks the filter keeps (non-zero; NULL keeps all); their count or -1.
    int (*list)(TENV_SCHED_TASK** pTaskList, int (*filter)(const TENV_SCHED_TASK*));
};

#define TENV_SCHED_BACKEND_MAX 16

// The code of an edit refused because the stored task at its id changed
// (another caller's edit, or a removal and a new task given the id) after
// the edit loaded it and told the hooks.
enum : int {
    TENV_ERR_SCHED_TASK_CHANGED = 0x2F00,
};

int TENVSchedBackendInit(void);
TENV_SCHED_TASK* TENVSchedTaskAlloc(void);
int TENVSchedTaskFree(TENV_SCHED_TASK* pTask);
// id -1: the defaults of the task's back-end; another id: the stored task.
int TENVSchedTaskLoad(long id, TENV_SCHED_TASK* pTask);
// Creates a task whose id is -1, edits any other.
int TENVSchedTaskSave(TENV_SCHED_TASK* pTask);
int TENVSchedTaskCreate(TENV_SCHED_TASK* pTask);
// The edit's result, or -1: 0x2000 when no task holds the id any more, 0x2F00
// when the stored task changed while the hooks ran.
int TENVSchedTaskEdit(TENV_SCHED_TASK* pTask);
int TENVSchedTaskGetDefault(TENV_SCHED_TASK* pTask);
// 0 found, -1 not found (0x2000) or error.
int TENVSchedTaskGetById(long id, TENV_SCHED_TASK* pTask);

namespace qvx::sched {

// How a back-end is registered: its id and name, the function that fills its
// entry, and that function's name for messages. A list ends with init NULL.
struct BackendRegistration {
    int32_t id;
    const char* name;
    int (*init)(const char* szName, TENV_SCHED_BACKEND* pBackend);
    const char* initName;
};

// A registry: its entries, how many are in use, whether registration has
// completed, and what registration puts in it. The task operations below walk
// the registry they are given; the public functions above walk Process().
struct Registry {
    TENV_SCHED_BACKEND entries[TENV_SCHED_BACKEND_MAX];
    int count;
    int completed;
    const BackendRegistration* registrations;
};

// The registry of this process, with the built-in back-ends to register.
Registry* ProcessRegistry();
// Registers reg's back-ends once; a failure leaves it empty for the next call.
int BackendInit(Registry* reg);

int TaskCreate(Registry* reg, TENV_SCHED_TASK* pTask);
int TaskEdit(Registry* reg, TENV_SCHED_TASK* pTask);
int TaskGetDefault(Registry* reg, TENV_SCHED_TASK* pTask);
int TaskGetById(Registry* reg, long id, TENV_SCHED_TASK* pTask);
int TaskLoad(Registry* reg, long id, TENV_SCHED_TASK* pTask);
int TaskSave(Registry* reg, TENV_SCHED_TASK* pTask);
TENV_SCHED_TASK* TaskAlloc(Registry* reg);

}  // namespace qvx::sched
