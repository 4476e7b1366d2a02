// What a local user of the appliance (uid 1000 and up) does where others can
// write (a share, "@eaDir", /tmp): done by a real process of theirs, so that
// the kernel judges it as it judges theirs (owners, permissions, the sticky
// bit, protected links).
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

namespace qvxtest {

constexpr uid_t kUserUid = 1000;
constexpr gid_t kUserGid = 100;

// Drops this process to the user's ids, for good; false when it could not.
inline bool BecomeUser(uid_t uid = kUserUid, gid_t gid = kUserGid)
{
    return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
}

// Runs fn in a child process of the user; true when it returned 0.
inline bool AsUser(const std::function<int()>& fn, uid_t uid = kUserUid, gid_t gid = kUserGid)
{
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(BecomeUser(uid, gid) ? fn() : 126);
    }
    int status = 0;
    pid_t got = -1;
    while (pid > 0 && (got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return got == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qvxtest
