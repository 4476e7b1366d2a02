#include <unistd.h>

#include "core/err.h"
#include "core/proc.h"
#include "proc/proc_child.h"

pid_t TLIBCProcFork(void)
{
    pid_t pid = fork();
    if (pid < 0) {
        TLIBC_LOG_ERR("fork error, errno=%m");
    } else if (pid == 0) {
        qvx::ChildStdioToDevNull();
    }
    return pid;
}
