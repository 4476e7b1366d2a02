/*
 * Runs cmd through TLIBCProcSystem: the exit status, 128 plus the signal when killed (9 gives
 * 137), or -1.
 */
#include <sys/wait.h>

#include "core/proc.h"
#include "updater/shell.h"

int UPDTShellStatus(const std::string& cmd)
{
    int status = TLIBCProcSystem(cmd.c_str());
    if (status == -1) {
        return -1;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + WTERMSIG(status);
}
