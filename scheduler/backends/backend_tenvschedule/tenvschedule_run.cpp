/*
 * Runs the task's shell command and waits. Its status code and comment go to the caller's buffers.
 * The return is 0 even when the command fails, because that outcome is in the status.
 */
#include "backends/backends_internal.h"
#include "core/err.h"
#include "tenvschedule_internal.h"

int tenvschedule_run(TENV_SCHED_TASK* pTask, int* pStatusCode, char* szComment, size_t cbComment)
{
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pTask, -1);
    TLIBC_CHECK_ARG(((void *)0) != pStatusCode, -1);
    TLIBC_CHECK_ARG(((void *)0) != szComment, -1);
    // clang-format on
    TLIBC_CHECK_ARG(0 < cbComment, -1);
    qvx::sched::RunShellReport(pTask->cmd, pStatusCode, szComment, cbComment);
    return 0;
}
