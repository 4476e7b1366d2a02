#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/err.h"
#include "core/proc.h"
#include "proc/proc_child.h"

// Arguments after the program; later ones are not passed.
static constexpr int kMaxArgs = 4;

[[noreturn]] static void RunChild(const char* prog, const char* const* argv)
{
    if (!qvx::ChildDetach()) {
        _exit(255);
    }
    const char* path = getenv("PATH");
    std::string keep = path != nullptr ? path : "";
    clearenv();
    if (path != nullptr) {
        setenv("PATH", keep.c_str(), 1);
    }
    execv(prog, const_cast<char* const*>(argv));
    _exit(255);
}

int TLIBCProcExec(const char* prog, ...)
{
    const char* argv[kMaxArgs + 2];
    va_list ap;
    va_start(ap, prog);
    qvx::CollectArgs(prog, ap, argv, kMaxArgs);
    va_end(ap);

    qvx::SigchldDefault sigchld;
    pid_t pid = fork();
    if (pid < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    if (pid == 0) {
        RunChild(prog, argv);
    }
    int status = 0;
    if (qvx::WaitChild(pid, &status) != pid || !WIFEXITED(status)) {
        // ECHILD included: with SIGCHLD at its default the child must be there,
        // so a missing one is no evidence that it succeeded.
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    return WEXITSTATUS(status);
}
