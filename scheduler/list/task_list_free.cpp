/*
 * Frees each node of a linked task list and leaves *ppList null.
 */
#include <cstdlib>

#include "scheduler/task.h"

void TENVSchedTaskListFree(TENV_SCHED_TASK** ppList)
{
    if (ppList == nullptr) {
        return;
    }
    while (*ppList != nullptr) {
        TENV_SCHED_TASK* first = *ppList;
        *ppList = first->next;
        free(first);
    }
}
