#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run/run_internal.h"

namespace qvx {

void RunWait::Deliver()
{
    if (onLine) {
        onLine(pending);
    }
    pending.clear();
}

void RunWait::Feed(const char* p, size_t n)
{
    while (n > 0) {
        const char* nl = static_cast<const char*>(memchr(p, '\n', n));
        size_t take = nl != nullptr ? static_cast<size_t>(nl - p) : n;
        if (maxLine > 0) {
            take = std::min(take, maxLine - pending.size());
        }
        pending.append(p, take);
        p += take;
        n -= take;
        if (p == nl) {
            Deliver();
            ++p;
            --n;
        } else if (maxLine > 0 && pending.size() == maxLine) {
            Deliver();
        }
    }
}

bool RunWait::ReadSome()
{
    char buf[16384];
    ssize_t n = read(out.get(), buf, sizeof(buf));
    if (n < 0 && errno == EINTR) {
        return true;
    }
    if (n > 0) {
        Feed(buf, static_cast<size_t>(n));
        return true;
    }
    if (n == 0 && !pending.empty()) {
        Deliver();
    }
    out.reset();
    return false;
}

void RunWait::Kill(pid_t pid) const
{
    const pid_t target = group ? -pid : pid;
    kill(target, SIGTERM);
    kill(target, SIGKILL);
}

Child::~Child()
{
    if (wait_ && pid_ > 0) {
        // Nobody waits for it any more: it must not run on unseen, nor stay a
        // zombie, nor leave what it started running.
        wait_->Kill(pid_);
        int status = 0;
        WaitChild(pid_, &status);
    }
}

void Child::Reaped(int status)
{
    result_.reaped = true;
    result_.status = status;
}

void Child::WaitFailed(int err)
{
    // With SIGCHLD at its default the child must be there to be waited for:
    // a wait that fails (ECHILD included) is no evidence that it succeeded.
    result_.error = err;
}

const RunResult& Child::Wait()
{
    if (!wait_) {
        return result_;
    }
    RunWait& w = *wait_;
    int status = 0;
    if (w.deadlineMs == 0) {
        while (w.out && w.ReadSome()) {
        }
        if (WaitChild(pid_, &status) == pid_) {
            Reaped(status);
        } else {
            WaitFailed(errno);
        }
        wait_.reset();
        return result_;
    }

    bool failed = false;
    for (;;) {
        // Every turn asks for the child itself: a wake-up may come from
        // another child, or be lost to a runner nested in onLine.
        if (!result_.reaped) {
            int r = WaitChild(pid_, &status, WNOHANG);
            if (r == pid_) {
                Reaped(status);
            } else if (r < 0) {
                WaitFailed(errno);
                failed = true;
                break;
            }
        }
        if (result_.reaped && !w.out) {
            break;
        }
        long long left = w.deadlineMs - MonotonicMs();
        if (left <= 0) {
            break;
        }
        struct pollfd fds[2];
        nfds_t n = 0;
        if (w.out) {
            fds[n++] = {w.out.get(), POLLIN, 0};
        }
        if (!result_.reaped) {
            fds[n++] = {w.wake->fd(), POLLIN, 0};
        }
        int ready = poll(fds, n, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno != EINTR) {
            usleep(10000);
            continue;
        }
        for (nfds_t i = 0; ready > 0 && i < n; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (w.out && fds[i].fd == w.out.get()) {
                w.ReadSome();
            } else {
                w.wake->Drain();
            }
        }
    }
    if (!result_.reaped && !failed) {
        // Out of time. The line it was writing stays unfinished, and what it
        // started in its group goes with it.
        result_.timedOut = true;
        w.Kill(pid_);
        if (WaitChild(pid_, &status) == pid_) {
            Reaped(status);
        } else {
            WaitFailed(errno);
        }
    }
    wait_.reset();
    return result_;
}

bool Child::Poll()
{
    if (!wait_) {
        return true;
    }
    int status = 0;
    int r = WaitChild(pid_, &status, WNOHANG);
    if (r == 0) {
        return false;
    }
    if (r == pid_) {
        Reaped(status);
    } else {
        WaitFailed(errno);
    }
    wait_.reset();
    return true;
}

pid_t Child::Release()
{
    wait_.reset();
    return pid_;
}

}  // namespace qvx
