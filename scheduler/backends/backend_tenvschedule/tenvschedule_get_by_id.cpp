#include <cstdio>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "qvx/raii.h"
#include "scheduler/date.h"
#include "tenvschedule_internal.h"

int tenvschedule_get_by_id(long id, TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    pTask->backend = TENV_SCHED_BACKEND_TENVSCHEDULE;
    pTask->state = 2;
    if (qvx::sched::StoreReadReady() != 0) {
        return -1;
    }
    if (!TLIBCFileExist(TENV_SCHED_STORE_RUN)) {
        return 0;
    }
    char section[32];
    snprintf(section, sizeof section, "%ld", id);
    qvx::SzHash hash(512);
    const int n = hash ? TLIBCFileGetSection(TENV_SCHED_STORE_RUN, section, hash.addr()) : -1;
    if (n < 0) {
        TLIBC_LOG_ERR("Get section [%s] from [%s] failed. [0x%04X %s:%d]", section, TENV_SCHED_STORE_RUN, TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (n == 0) {
        return 0;
    }
    if (TENVSchedTaskFromHash(pTask, hash.get()) < 0) {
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
