#include "backends/backends_internal.h"
#include "core/err.h"
#include "tenvautopower_internal.h"

int tenvautopower_get_default(TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    // Ids are made of the entry, so there is no next id to look up.
    return qvx::sched::DefaultTaskFill(pTask, "Power", "#schedule:power_on_off#");
}
