#include "proc/proc_child.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/lock.h"

namespace qvx {

void ChildStdioToDevNull()
{
    int fd = open("/dev/null", O_RDWR);
    if (fd < 0) {
        return;
    }
    dup2(fd, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    if (fd > STDERR_FILENO) {
        close(fd);
    }
}

bool ChildDetach()
{
    ChildStdioToDevNull();
    TLIBCFileLockCloseAll();
    setsid();
    return chdir("/") == 0;
}

void CollectArgs(const char* prog, va_list ap, const char** argv, int max)
{
    argv[0] = prog;
    int i = 1;
    for (; i <= max; ++i) {
        argv[i] = va_arg(ap, const char*);
        if (argv[i] == nullptr) {
            return;
        }
    }
    argv[i] = nullptr;
}

SigchldDefault::SigchldDefault()
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ok_ = sigaction(SIGCHLD, &dfl, &saved_) == 0;
}

SigchldDefault::~SigchldDefault()
{
    if (ok_) {
        sigaction(SIGCHLD, &saved_, nullptr);
    }
}

int WaitChild(pid_t pid, int* status, int options)
{
    int r;
    do {
        r = waitpid(pid, status, options);
    } while (r < 0 && errno == EINTR);
    return r;
}

long long MonotonicMs()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace qvx
