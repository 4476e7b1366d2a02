/*
 * Reads the run-time copy's sections in one pass and turns each into a heap task. A task is kept
 * only when it loads, gets its next trigger time and passes the filter; kept tasks are stamped
 * with this back-end and appended to the caller's list. A section that fails to load is logged and
 * skipped. Only an allocation failure or a failed read ends the walk, and then the tasks kept so
 * far are freed.
 */
#include <cstdlib>

#include "core/err.h"
#include "core/file.h"
#include "qvx/sections.h"
#include "scheduler/date.h"
#include "tenvschedule_internal.h"

namespace qvx::sched {

int StoreList(TENV_SCHED_TASK** pTaskList, int (*filter)(const TENV_SCHED_TASK*))
{
    Fd run;
    const Opened found = StoreRunOpen(&run);
    if (found != Opened::kOk) {
        // No run-time copy means no tasks: 0, with the list untouched; only a failed open is an
        // error.
        return found == Opened::kFailed ? (TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1) : 0;
    }
    TENV_SCHED_TASK* kept = nullptr;
    int count = 0;
    // One read of the store however many tasks it holds.
    const int rc =
        qvx::ForEachSection(run.get(), TENV_SCHED_STORE_RUN, [&](const char* szName, const TLIBSZHASH* pPairs) {
            auto* pTask = static_cast<TENV_SCHED_TASK*>(calloc(1, sizeof(TENV_SCHED_TASK)));
            if (pTask == nullptr) {
                TLIBC_LOG_ERR("malloc TENV_SCHED_TASK failed. key:[%s]", szName);
                TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
                return -1;
            }
            if (TENVSchedTaskFromHash(pTask, pPairs) < 0) {
                TLIBC_LOG_ERR("Init task from hash failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                              TLIBCErrGetLine());
                free(pTask);
                return 0;
            }
            if (TENVSchedTaskNextTriggerTimeUpdate(pTask) < 0) {
                TLIBC_LOG_ERR("Failed to obtain next trigger time. id:[%ld]. [0x%04X %s:%d]",
                              static_cast<long>(pTask->id), TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
                free(pTask);
                return 0;
            }
            if (filter != nullptr && filter(pTask) == 0) {
                free(pTask);
                return 0;
            }
            pTask->backend = TENV_SCHED_BACKEND_TENVSCHEDULE;
            // Each task goes in front, so the chain is in reverse section order: sections 1, 2, 3
            // give 3, 2, 1.
            pTask->next = kept;
            kept = pTask;
            count++;
            return 0;
        });
    if (rc != 0) {
        TENVSchedTaskListFree(&kept);
        return -1;
    }
    if (kept != nullptr) {
        // The chain goes after the list's last entry, so tasks already in the list keep their
        // place and count covers only the new ones.
        TENV_SCHED_TASK** tail = pTaskList;
        while (*tail != nullptr) {
            tail = &(*tail)->next;
        }
        *tail = kept;
    }
    return count;
}

}  // namespace qvx::sched
