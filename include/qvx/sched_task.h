// A scheduled task owned by one function: freed with TENVSchedTaskFree on
// every way out.
#pragma once

#include <memory>

#include "scheduler/backend.h"

namespace qvx {

struct SchedTaskFree {
    void operator()(TENV_SCHED_TASK* pTask) const { TENVSchedTaskFree(pTask); }
};
using SchedTask = std::unique_ptr<TENV_SCHED_TASK, SchedTaskFree>;

}  // namespace qvx
