#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/err.h"
#include "core/proc.h"
#include "proc/proc_child.h"

static constexpr int kMaxArgs = 30;

// The self-pipe through which the SIGCHLD handler wakes the waiting parent;
// both ends are -1 outside a call.
static int g_chldPipe[2] = {-1, -1};

static void OnSigchld(int)
{
    int saved = errno;
    if (g_chldPipe[1] >= 0) {
        char byte = 0;
        (void)!write(g_chldPipe[1], &byte, 1);
    }
    errno = saved;
}

static void DrainPipe()
{
    char buf[4096];
    while (read(g_chldPipe[0], buf, sizeof(buf)) > 0) {
    }
}

static void ClosePipe()
{
    for (int& fd : g_chldPipe) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

[[noreturn]] static void RunChild(const char* prog, const char* const* argv)
{
    if (!qvx::ChildDetach()) {
        _exit(255);
    }
    execv(prog, const_cast<char* const*>(argv));
    _exit(255);
}

// Waits until the child is reaped or the deadline passes. Returns 1 when it
// was reaped (status filled), 0 at the deadline, -1 when it cannot be waited for.
static int WaitUntil(pid_t pid, long long deadlineMs, int* status)
{
    for (;;) {
        int r = qvx::WaitChild(pid, status, WNOHANG);
        if (r == pid) {
            return 1;
        }
        if (r < 0) {
            return -1;
        }
        long long left = deadlineMs - qvx::MonotonicMs();
        if (left <= 0) {
            return 0;
        }
        // A wake-up may come from another child or from nothing at all; only
        // the reaped child or the deadline ends the wait.
        fd_set rfds;
        FD_ZERO(&rfds);
        FD_SET(g_chldPipe[0], &rfds);
        struct timeval tv {};
        tv.tv_sec = left / 1000;
        tv.tv_usec = (left % 1000) * 1000;
        if (select(g_chldPipe[0] + 1, &rfds, nullptr, nullptr, &tv) > 0) {
            DrainPipe();
        }
    }
}

int TLIBCProcTimedExecWithEnv(unsigned ulSecTimeout, const char* szfProg, ...)
{
    TLIBC_CHECK_ARG(0 < ulSecTimeout, -1);
    TLIBC_CHECK_ARG(((void *)0) != szfProg, -1);
    TLIBC_CHECK_ARG(0 != *szfProg, -1);

    const char* argv[kMaxArgs + 2];
    va_list ap;
    va_start(ap, szfProg);
    qvx::CollectArgs(szfProg, ap, argv, kMaxArgs);
    va_end(ap);

    struct sigaction saved {};
    sigaction(SIGCHLD, nullptr, &saved);
    // Close-on-exec: no started program may keep the parent's wake-up pipe.
    if (pipe2(g_chldPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        g_chldPipe[0] = g_chldPipe[1] = -1;
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    struct sigaction act {};
    act.sa_handler = OnSigchld;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &act, nullptr);

    long long deadline = qvx::MonotonicMs() + static_cast<long long>(ulSecTimeout) * 1000;
    pid_t pid = fork();
    if (pid == 0) {
        RunChild(szfProg, argv);
    }

    int result = -1;
    bool timedOut = false;
    if (pid > 0) {
        int status = 0;
        int waited = WaitUntil(pid, deadline, &status);
        if (waited == 0) {
            timedOut = true;
            kill(pid, SIGTERM);
            kill(pid, SIGKILL);
            qvx::WaitChild(pid, &status);
        } else if (waited == 1 && WIFEXITED(status)) {
            result = WEXITSTATUS(status);
        }
    }

    sigaction(SIGCHLD, &saved, nullptr);
    ClosePipe();
    if (timedOut) {
        TLIBC_ERR_SET(TLIBC_ERR_TIMEOUT);
    } else if (result < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
    }
    return result;
}
