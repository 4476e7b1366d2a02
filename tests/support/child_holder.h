// Another process of the appliance that takes something (a lock) and holds it:
// the competitor of lock tests, in a forked child so that the kernel treats
// it as a process of its own (flock, semaphores with SEM_UNDO).
#pragma once

#include <csignal>
#include <functional>
#include <vector>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qvxtest {

class ChildHolder {
public:
    // Runs take() in the child, which reports its result and then holds until
    // the holder is released or destroyed, or for holdMs milliseconds.
    explicit ChildHolder(const std::function<int()>& take, int holdMs = -1)
    {
        int up[2], down[2];
        EXPECT_EQ(pipe(up), 0);
        EXPECT_EQ(pipe(down), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(up[0]);
            close(down[1]);
            int rc = take();
            (void)!write(up[1], &rc, sizeof rc);
            if (holdMs >= 0) {
                usleep(static_cast<useconds_t>(holdMs) * 1000);
            } else {
                char c;
                (void)!read(down[0], &c, 1);
            }
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        release_ = down[1];
        EXPECT_EQ(read(up[0], &rc_, sizeof rc_), static_cast<ssize_t>(sizeof rc_));
        close(up[0]);
    }
    ChildHolder(const ChildHolder&) = delete;
    ChildHolder& operator=(const ChildHolder&) = delete;
    ~ChildHolder() { Release(); }

    int rc() const { return rc_; }
    pid_t pid() const { return pid_; }
    // Lets the child end normally, and reaps it.
    void Release() { End(0); }
    // Kills the child without letting it give anything back, and reaps it.
    void Kill() { End(SIGKILL); }

private:
    void End(int sig)
    {
        if (pid_ <= 0) {
            return;
        }
        if (sig != 0) {
            kill(pid_, sig);
        }
        close(release_);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    int release_ = -1;
    int rc_ = -1;
};

// A forked child that never stays stopped or unreaped, whatever fails in the
// test: when the guard goes, the processes in resume are let go on and the
// child is killed and reaped. A pid of 0 or less: nothing left to do.
struct ReapOnExit {
    pid_t pid;
    std::vector<int> resume;
    ~ReapOnExit()
    {
        for (int p : resume) {
            kill(p, SIGCONT);
        }
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

}  // namespace qvxtest
