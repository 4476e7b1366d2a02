// Tasks for the scheduler's tests: allocated as the library allocates them
// (zeroed, calloc) and freed with free.
#pragma once

#include <cstdlib>
#include <memory>

#include "scheduler/task.h"

namespace qvxtest {

struct TaskFree {
    void operator()(TENV_SCHED_TASK* t) const { free(t); }
};
using TaskPtr = std::unique_ptr<TENV_SCHED_TASK, TaskFree>;

inline TaskPtr NewTask() { return TaskPtr(static_cast<TENV_SCHED_TASK*>(calloc(1, sizeof(TENV_SCHED_TASK)))); }

}  // namespace qvxtest
