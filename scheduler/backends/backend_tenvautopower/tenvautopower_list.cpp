/*
 * Lists the power entries as tasks. After a pending repair, the on list and then the off list are
 * read, each entry in range becomes a task, the filter may drop it, and the kept tasks are
 * appended to the caller's list. The count of kept tasks is returned, or -1 with nothing appended
 * and every task made here freed.
 */
#include <cstdio>
#include <cstdlib>

#include "core/err.h"
#include "tenvautopower_internal.h"

int tenvautopower_list(TENV_SCHED_TASK** pTaskList, int (*filter)(const TENV_SCHED_TASK*))
{
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pTaskList, -1);
    // clang-format on
    qvx::sched::PowerReadReady();
    TENV_SCHED_TASK* kept = nullptr;
    int count = 0;
    auto fail = [&kept] {
        TENVSchedTaskListFree(&kept);
        return -1;
    };
    for (int bOff = 0; bOff < 2; ++bOff) {
        TENV_POWER_SCHED list[TENV_AUTOPOWER_MAX];
        const int n = TENVAutoPowerConfGet(bOff, TENV_AUTOPOWER_MAX, list);
        if (n < 0) {
            TLIBC_LOG_ERR("Get auto poweron conf failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine());
            // A failed read of the off list also frees the on tasks already made.
            return fail();
        }
        for (int i = 0; i < n; ++i) {
            // Its id could be a good entry's, and its time is none.
            if (!qvx::services::PowerEntryInRange(list[i])) {
                TLIBC_LOG_ERR("Power%s entry %d out of range, not listed.", bOff ? "Off" : "On", i);
                continue;
            }
            // Each task goes on the head of kept, so kept ends up in reverse: two on entries and
            // one off entry give off 0, on 1, on 0.
            auto* pTask = static_cast<TENV_SCHED_TASK*>(calloc(1, sizeof(TENV_SCHED_TASK)));
            if (pTask == nullptr) {
                TLIBC_LOG_ERR("malloc TENV_SCHED_TASK failed.");
                TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
                return fail();
            }
            // Put on the list at once, so that every failure below frees it.
            pTask->next = kept;
            kept = pTask;
            if (tenvautopower_get_default(pTask) < 0) {
                TLIBC_LOG_ERR("Get default failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                              TLIBCErrGetLine());
                return fail();
            }
            snprintf(pTask->name, sizeof pTask->name, "Power%s task %d", bOff ? "Off" : "On", i);
            pTask->id = static_cast<int32_t>(tenvautopower_get_from_psched(&list[i], bOff));
            if (tenvautopower_task_from_psched(&list[i], bOff, pTask) < 0) {
                TLIBC_LOG_ERR("Get task from Power schedule failed. ");
                return fail();
            }
            if (filter != nullptr && filter(pTask) == 0) {
                // The dropped task is still the head, so one step unlinks it.
                kept = pTask->next;
                free(pTask);
                continue;
            }
            count++;
        }
    }
    // The caller's tasks stay in front; an empty caller list becomes kept itself.
    if (kept != nullptr) {
        TENV_SCHED_TASK** tail = pTaskList;
        while (*tail != nullptr) {
            tail = &(*tail)->next;
        }
        *tail = kept;
    }
    return count;
}
