// Two processes of the appliance doing the same work at the same time, for
// the tests of what a lock must keep apart.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

namespace qvxtest {

// Runs fn(0) and fn(1) in two child processes that start together (both wait
// for the parent to close a pipe) and waits for both; true when both exited
// with 0, the result of fn.
inline bool BothAtOnce(const std::function<int(int)>& fn)
{
    int go[2];
    if (pipe2(go, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return false;
    }
    fflush(nullptr);
    pid_t pids[2] = {-1, -1};
    for (int p = 0; p < 2; ++p) {
        pids[p] = fork();
        if (pids[p] == 0) {
            close(go[1]);
            char c;
            (void)!read(go[0], &c, 1);
            _exit(fn(p) & 0xff);
        }
    }
    close(go[0]);
    close(go[1]);
    bool ok = true;
    for (pid_t pid : pids) {
        int status = 0;
        ok = ok && pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

}  // namespace qvxtest
