#include <algorithm>
#include <cstdlib>

#include "core/err.h"
#include "qvx/raii.h"
#include "scheduler/task.h"
#include "task/parm_field.h"

int SCHEDITaskListSortByIndex(TENV_SCHED_TASK** pTaskList, int index, int direction)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pTaskList, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != *pTaskList, -1);
    // A row beyond the table would be read past its end.
    TLIBC_CHECK_ARG(0 <= index && index < kSchedParmRows, -1);
    int count = 0;
    for (const TENV_SCHED_TASK* t = *pTaskList; t != nullptr; t = t->next) {
        ++count;
    }
    qvx::Malloced<TENV_SCHED_TASK*> tasks(static_cast<TENV_SCHED_TASK**>(calloc(count, sizeof(TENV_SCHED_TASK*))));
    if (!tasks) {
        TLIBC_LOG_ERR("calloc [%d] failed. %m", count);
        TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
        return -1;
    }
    TENV_SCHED_TASK** arr = tasks.get();
    int n = 0;
    for (TENV_SCHED_TASK* t = *pTaskList; t != nullptr; t = t->next) {
        arr[n++] = t;
    }
    // Stable: tasks that compare equal keep their list order ascending and
    // come out reversed descending.
    const TENV_SCHED_PARM& row = parm_table[index];
    std::stable_sort(arr, arr + count, [&row](const TENV_SCHED_TASK* a, const TENV_SCHED_TASK* b) {
        return row.compare(qvx::sched::ParmField(a, row), qvx::sched::ParmField(b, row)) < 0;
    });
    if (direction != 1) {
        std::reverse(arr, arr + count);
    }
    for (int i = 0; i < count; ++i) {
        arr[i]->next = i + 1 < count ? arr[i + 1] : nullptr;
    }
    *pTaskList = arr[0];
    return 0;
}
