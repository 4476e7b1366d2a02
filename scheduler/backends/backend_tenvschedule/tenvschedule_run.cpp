#include <cstdio>

#include "core/err.h"
#include "qvx/run.h"
#include "tenvschedule_internal.h"

int tenvschedule_run(TENV_SCHED_TASK* pTask, int* pStatusCode, char* szComment, size_t cbComment)
{
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pTask, -1);
    TLIBC_CHECK_ARG(((void *)0) != pStatusCode, -1);
    TLIBC_CHECK_ARG(((void *)0) != szComment, -1);
    // clang-format on
    TLIBC_CHECK_ARG(0 < cbComment, -1);
    szComment[0] = '\0';
    const qvx::RunResult r = qvx::Run(qvx::ShellLine(pTask->cmd));
    if (!r.reaped) {
        *pStatusCode = TENV_SCHED_RUN_NO_SHELL;
    } else if (r.Signal() != 0) {
        *pStatusCode = TENV_SCHED_RUN_SIGNALED;
        snprintf(szComment, cbComment, "%d", r.Signal());
    } else if (r.ExitCode() == 0) {
        *pStatusCode = TENV_SCHED_RUN_DONE;
    } else {
        *pStatusCode = TENV_SCHED_RUN_FAILED;
        snprintf(szComment, cbComment, "%d", r.ExitCode());
    }
    return 0;
}
