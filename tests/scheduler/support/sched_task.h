// Tasks for the scheduler's tests: allocated as the library allocates them
// (zeroed, calloc) and freed with free; the ids a back-end lists.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "scheduler/task.h"

namespace qvxtest {

struct TaskFree {
    void operator()(TENV_SCHED_TASK* t) const { free(t); }
};
using TaskPtr = std::unique_ptr<TENV_SCHED_TASK, TaskFree>;

inline TaskPtr NewTask() { return TaskPtr(static_cast<TENV_SCHED_TASK*>(calloc(1, sizeof(TENV_SCHED_TASK)))); }

// The ids of the tasks a back-end's list operation gives, in list order; its
// count must be theirs.
inline std::vector<long> ListedIds(int (*list)(TENV_SCHED_TASK**, int (*)(const TENV_SCHED_TASK*)))
{
    TENV_SCHED_TASK* tasks = nullptr;
    std::vector<long> ids;
    const int n = list(&tasks, nullptr);
    for (const TENV_SCHED_TASK* t = tasks; t != nullptr; t = t->next) {
        ids.push_back(t->id);
    }
    EXPECT_EQ(n, static_cast<int>(ids.size()));
    TENVSchedTaskListFree(&tasks);
    return ids;
}

}  // namespace qvxtest
