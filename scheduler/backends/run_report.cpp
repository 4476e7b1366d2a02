/*
 * Runs a shell command and turns its outcome into a status code. The signal number or nonzero exit
 * code goes into szComment as decimal text; otherwise szComment stays empty.
 */
#include <cstdio>

#include "backends_internal.h"
#include "qvx/run.h"
#include "scheduler/backend_tenvschedule.h"

namespace qvx::sched {

void RunShellReport(const char* szCmd, int* pStatusCode, char* szComment, size_t cbComment)
{
    szComment[0] = '\0';
    const qvx::RunResult r = qvx::Run(qvx::ShellLine(szCmd));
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
}

}  // namespace qvx::sched
