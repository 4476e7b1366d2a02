#include <cstdlib>

#include "core/err.h"
#include "scheduler/backend.h"

// One record only: a list behind it goes to TENVSchedTaskListFree.
int TENVSchedTaskFree(TENV_SCHED_TASK* pTask)
{
    if (pTask == nullptr) {
        return -1;
    }
    free(pTask);
    return 0;
}
