#include <cstring>

#include "core/err.h"
#include "scheduler/task.h"

int TENVSchedTaskListSort(TENV_SCHED_TASK** pTaskList, const char* szKey, int direction)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pTaskList, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != szKey, -1);
    if (*pTaskList == nullptr) {
        return 0;
    }
    for (int i = 0; parm_table[i].key != nullptr; ++i) {
        if (strcmp(parm_table[i].key, szKey) == 0) {
            return SCHEDITaskListSortByIndex(pTaskList, i, direction);
        }
    }
    return -1;
}
