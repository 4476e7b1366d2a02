/*
 * Forks through qvx::Fork with kNull streams and logs errno on failure.
 */
#include "core/err.h"
#include "core/proc.h"
#include "qvx/run.h"

pid_t TLIBCProcFork(void)
{
    pid_t pid = qvx::Fork(qvx::Stream::kNull);
    if (pid < 0) {
        TLIBC_LOG_ERR("fork error, errno=%m");
    }
    return pid;
}
