#include <cstring>

#include "backends/backends_internal.h"
#include "core/err.h"
#include "scheduler/backend_tenvschedule.h"
#include "tenvautopower_internal.h"

int tenvautopower_run(TENV_SCHED_TASK* pTask, int* pStatusCode, char* szComment, size_t cbComment)
{
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pTask, -1);
    TLIBC_CHECK_ARG(((void *)0) != pStatusCode, -1);
    TLIBC_CHECK_ARG(((void *)0) != szComment, -1);
    // clang-format on
    TLIBC_CHECK_ARG(0 < cbComment, -1);
    szComment[0] = '\0';
    // Powering on is the board's job: there is nothing to run.
    if (strcmp(pTask->appArgs, "poweroff") != 0) {
        *pStatusCode = TENV_SCHED_RUN_DONE;
        return 0;
    }
    qvx::sched::RunShellReport(TENV_AUTOPOWER_CHECK, pStatusCode, szComment, cbComment);
    return 0;
}
