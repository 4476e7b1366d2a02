// Whether a process a test knows by its pid (one a child program wrote down)
// has ended: a signal sent to it is delivered when kill returns, but the
// process goes a moment later, and its new parent reaps it later still.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace qvxtest {

// The pid's state letter from /proc ('\0' when there is no such process).
inline char ProcessState(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) {
        return '\0';
    }
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '\0' : stat[close + 2];
}

inline bool ProcessEnded(pid_t pid)
{
    const char state = ProcessState(pid);
    return state == '\0' || state == 'Z' || state == 'X';
}

// Waits until the process has ended, as its state shows it, for at most 10
// seconds: false when it still runs then (it was never killed).
inline bool WaitProcessEnded(pid_t pid)
{
    for (int i = 0; i < 1000; ++i) {
        if (ProcessEnded(pid)) {
            return true;
        }
        struct timespec ts {
            0, 10 * 1000 * 1000
        };
        nanosleep(&ts, nullptr);
    }
    return false;
}

}  // namespace qvxtest
