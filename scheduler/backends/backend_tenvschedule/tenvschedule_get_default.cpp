/*
 * Fills the task with this back-end's defaults and names it after the id a create would choose
 * now, so with ids 1, 2 and 4 stored the name is "Task 3".
 */
#include <cstdio>

#include "backends/backends_internal.h"
#include "core/err.h"
#include "tenvschedule_internal.h"

int tenvschedule_get_default(TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    long next = 0;
    if (tenvschedule_next_id(&next) < 0) {
        TLIBC_LOG_ERR("Get next id failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    char name[64];
    snprintf(name, sizeof name, "Task %ld", next);
    return qvx::sched::DefaultTaskFill(pTask, name, "");
}
