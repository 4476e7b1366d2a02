#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "core/proc.h"
#include "proc/proc_child.h"

int TLIBCProcExecv(const char* path, char* const argv[], int wait)
{
    qvx::SigchldDefault sigchld;
    pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        qvx::ChildStdioToDevNull();
        execv(path, argv);
        // Ends by a signal so that a waiting parent cannot take a failed exec
        // for an exit status of the program.
        raise(SIGKILL);
        _exit(255);
    }
    if (!wait) {
        return 0;
    }
    int status = 0;
    if (qvx::WaitChild(pid, &status) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}
