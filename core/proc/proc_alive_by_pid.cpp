#include <cerrno>
#include <csignal>

#include "core/proc.h"

int TLIBCProcAliveByPid(pid_t pid)
{
    // kill(0) and kill(-1) test whole process groups, not one process.
    if (pid <= 0) {
        return 0;
    }
    return kill(pid, 0) == 0 || errno == EPERM ? 1 : 0;
}
