/*
 * Low-level helpers the runner builds on: a fork whose child can put all three standard streams on
 * /dev/null, a waitpid that retries after a signal interrupts it, and a millisecond reading of the
 * monotonic clock.
 */
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run/run_internal.h"

namespace qvx {

pid_t Fork(Stream stdio)
{
    pid_t pid = fork();
    // Only the child (pid 0) redirects; the parent and a failed fork (-1) return the pid
    // untouched.
    if (pid == 0 && stdio == Stream::kNull) {
        int fd = open("/dev/null", O_RDWR);
        if (fd >= 0) {
            dup2(fd, STDIN_FILENO);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            // When the caller had closed its own descriptors, open may return 0, 1 or 2, and
            // closing that one would undo a dup2.
            if (fd > STDERR_FILENO) {
                close(fd);
            }
        }
    }
    return pid;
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
