// A process of a local user (uid 1000 by default) under a title of the
// user's choosing, as any user can start one: "/sbin/dhcpcd", "ftpd",
// "sftpd: eve [internal-sftp]". Its command line is the title and "600"; it
// sleeps until the holder goes. With rootEffective it stands for a program
// that sets its user to root, started by the user: root is then its
// effective user, the user its real one. With comm it also carries that
// kernel name (/proc/PID/comm), as a copy of a program under the name would.
//
//   qvxtest::UserProcess fake("/sbin/dhcpcd");
//   ... a lookup of the daemon "/sbin/dhcpcd" must not count fake.pid() ...
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

namespace qvxtest {

class UserProcess {
public:
    // Returns once the process runs under the title (its exec closed the
    // pipe the holder waits on), so every lookup from then on sees it.
    explicit UserProcess(const std::string& title, bool rootEffective = false, uid_t uid = 1000,
                         const std::string& comm = "")
    {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        // The kernel names a process after the file it was started from, a
        // link's own name included.
        const std::string named = "/tmp/qvx-named/" + comm;
        if (!comm.empty() && (mkdir("/tmp/qvx-named", 0755) != 0 && errno != EEXIST)) {
            ADD_FAILURE() << "no folder for " << named;
        }
        if (!comm.empty() && symlink("/bin/sleep", named.c_str()) != 0 && errno != EEXIST) {
            ADD_FAILURE() << "no link " << named;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            if (setgroups(0, nullptr) == 0 && setgid(uid) == 0 &&
                setresuid(uid, rootEffective ? 0 : uid, rootEffective ? 0 : uid) == 0) {
                execl(comm.empty() ? "/bin/sleep" : named.c_str(), title.c_str(), "600", static_cast<char*>(nullptr));
            }
            (void)!write(ready[1], "x", 1);
            _exit(127);
        }
        close(ready[1]);
        // Nothing comes once the exec closed the pipe; a byte when it failed.
        char c;
        ssize_t n = -1;
        while (pid_ > 0 && (n = read(ready[0], &c, 1)) < 0 && errno == EINTR) {
        }
        close(ready[0]);
        EXPECT_GT(pid_, 0) << "fork failed";
        EXPECT_EQ(n, 0) << title << " did not start";
    }
    ~UserProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    UserProcess(const UserProcess&) = delete;
    UserProcess& operator=(const UserProcess&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

}  // namespace qvxtest
