/*
 * Loads one task by id from the run-time copy after the store is made ready for reading. It
 * returns 1 when the task is found, loaded and given its next trigger time, 0 when there is no
 * run-time copy or no section of that name, and -1 on any error.
 */
#include <cstdio>
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "qvx/sections.h"
#include "scheduler/date.h"
#include "tenvschedule_internal.h"

int tenvschedule_get_by_id(long id, TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    // These two fields are set before any check, so even a 0 or -1 return leaves them filled.
    pTask->backend = TENV_SCHED_BACKEND_TENVSCHEDULE;
    pTask->state = 2;
    if (qvx::sched::StoreReadReady() != 0) {
        return -1;
    }
    qvx::Fd run;
    const qvx::Opened found = qvx::sched::StoreRunOpen(&run);
    if (found != qvx::Opened::kOk) {
        return found == qvx::Opened::kFailed ? (TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1) : 0;
    }
    char section[32];
    snprintf(section, sizeof section, "%ld", id);
    // The section is read from the file that was checked, as a read by name
    // gives it: the first section of that name.
    constexpr int kFilled = 1;
    constexpr int kBadTask = 2;
    // The callback returns 0 to pass over other sections; the value it returns for the match, 1
    // filled or 2 load failure, is what n carries back.
    const int n =
        qvx::ForEachSection(run.get(), TENV_SCHED_STORE_RUN, [&](const char* szName, const TLIBSZHASH* pPairs) {
            if (strcmp(szName, section) != 0) {
                return 0;
            }
            return TENVSchedTaskFromHash(pTask, pPairs) < 0 ? kBadTask : kFilled;
        });
    if (n < 0) {
        TLIBC_LOG_ERR("Get section [%s] from [%s] failed. [0x%04X %s:%d]", section, TENV_SCHED_STORE_RUN, TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (n == 0) {
        return 0;
    }
    if (n == kBadTask) {
        TLIBC_LOG_ERR("Init task from hash failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    if (TENVSchedTaskNextTriggerTimeUpdate(pTask) < 0) {
        TLIBC_LOG_ERR("Failed to obtain next trigger time. id:[%ld]. [0x%04X %s:%d]", id, TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 1;
}
