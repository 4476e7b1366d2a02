// Two processes of the appliance doing the same work at the same time, for
// the tests of what a lock must keep apart.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "appliance.h"

namespace qvxtest {

// Runs fn(0) and fn(1) in two child processes that start together (both wait
// for the parent to close a pipe) and waits for both; true when both exited
// with 0, the result of fn. Failed expectations in either child fail the
// calling test. fn(1) may go on until a record fn(0) leaves: when fn(0) ends
// badly it never comes, so fn(1) is ended rather than left to run on.
inline bool BothAtOnce(const std::function<int(int)>& fn)
{
    int go[2];
    int mark[2];
    if (pipe2(go, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return false;
    }
    if (pipe2(mark, O_CLOEXEC) != 0) {
        close(go[0]);
        close(go[1]);
        ADD_FAILURE() << "pipe2 failed";
        return false;
    }
    fflush(nullptr);
    pid_t pids[2] = {-1, -1};
    for (int p = 0; p < 2; ++p) {
        pids[p] = fork();
        if (pids[p] == 0) {
            close(go[1]);
            close(mark[0]);
            char c;
            (void)!read(go[0], &c, 1);
            ExitWithFailuresMarked([&fn, p] { return fn(p); }, mark[1]);
        }
    }
    close(go[0]);
    close(go[1]);
    close(mark[1]);
    bool ok = pids[0] > 0 && pids[1] > 0;
    for (int p = 0; p < 2; ++p) {
        if (pids[p] <= 0) {
            continue;
        }
        if (p == 1 && !ok) {
            kill(pids[1], SIGKILL);
        }
        int status = 0;
        pid_t got = -1;
        while ((got = waitpid(pids[p], &status, 0)) < 0 && errno == EINTR) {
        }
        ok = ok && got == pids[p] && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    TakeChildFailures(mark[0]);
    return ok;
}

}  // namespace qvxtest
