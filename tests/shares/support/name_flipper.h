// A user (uid 1000, a process of their own) who exchanges two names over and
// over (RENAME_EXCHANGE), so that at any moment either stands at the other's
// place: a folder of theirs and a link to elsewhere, flipped under a call
// that looks at a path and then acts on it. Stopped when the holder goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "as_user.h"

namespace qvxtest {

class NameFlipper {
public:
    NameFlipper(const std::string& a, const std::string& b)
    {
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            if (!BecomeUser()) {
                _exit(126);
            }
            for (;;) {
                renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
            }
        }
    }
    ~NameFlipper()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    NameFlipper(const NameFlipper&) = delete;
    NameFlipper& operator=(const NameFlipper&) = delete;
    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

}  // namespace qvxtest
