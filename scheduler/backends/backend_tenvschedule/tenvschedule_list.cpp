/*
 * Puts right any unfinished write before the read, then appends the filtered tasks: their number,
 * or -1.
 */
#include "core/err.h"
#include "tenvschedule_internal.h"

int tenvschedule_list(TENV_SCHED_TASK** pTaskList, int (*filter)(const TENV_SCHED_TASK*))
{
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pTaskList, -1);
    // clang-format on
    if (qvx::sched::StoreReadReady() != 0) {
        return -1;
    }
    return qvx::sched::StoreList(pTaskList, filter);
}
