// A user of a share (uid 1000) planting links, FIFOs and files in the
// metadata folders, which are open to all, while root copies or moves a
// file's metadata, at the moment the copy reaches a given point: the first
// open of an entry of a watched folder, or the first run of a watched
// program, at which a condition holds. The kernel holds that open (a
// fanotify permission event) until the plant is done, so the moment is the
// same on every run, with no timing.
//
// The call runs in a child within a time limit: one that waits for good on
// a FIFO fails the test instead of hanging the suite.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "as_user.h"

#include "appliance.h"

namespace qvxtest {

class Plants {
public:
    static constexpr uid_t kUser = 1000;

    Plants() : fan_(fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY))
    {
        EXPECT_GE(fan_, 0) << "fanotify_init: " << strerror(errno);
    }
    ~Plants() { Unwatch(); }
    Plants(const Plants&) = delete;
    Plants& operator=(const Plants&) = delete;

    // The moment: an open of an entry of the folder, or a run of the
    // program, once ready() holds (at once when not given).
    void WatchFolder(const std::string& folder) { Mark(folder, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD); }
    void WatchProgram(const std::string& program) { Mark(program, FAN_OPEN_EXEC_PERM); }
    void When(const std::function<bool()>& ready) { ready_ = ready; }
    // What the user does then, in a process of uid kUser: opened is the
    // path whose open or run is held meanwhile. False fails the test.
    void Do(const std::function<bool(const std::string& opened)>& plant) { plant_ = plant; }

    // Runs call in a child, answering the watched opens, and gives its exit
    // code; -1 (a test failure) when it did not end by itself within
    // limitSeconds or died. The watch ends with the call.
    int Run(const std::function<int()>& call, int limitSeconds = 10)
    {
        int mark[2];
        if (fan_ < 0 || pipe2(mark, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no watch";
            return -1;
        }
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fan_);
            close(mark[0]);
            ExitWithFailuresMarked(call, mark[1]);
        }
        close(mark[1]);
        const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
        int held = -1;  // the event of the open the plant holds up
        pid_t planter = -1;
        int planterFd = -1;
        bool ended = false, late = false;
        while (!ended || planter > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                late = true;
                break;
            }
            struct pollfd fds[3] = {{fan_, POLLIN, 0}, {ended ? -1 : pidFd, POLLIN, 0}, {planterFd, POLLIN, 0}};
            if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) {
                break;
            }
            if ((fds[0].revents & POLLIN) != 0) {
                Events(&held, &planter, &planterFd);
            }
            if (planterFd >= 0 && (fds[2].revents & POLLIN) != 0) {
                int status = 0;
                waitpid(planter, &status, 0);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the plant failed";
                planted_ = true;
                close(planterFd);
                planterFd = -1;
                planter = -1;
                Answer(held);
                held = -1;
            }
            ended = ended || (fds[1].revents & POLLIN) != 0;
        }
        if (late) {
            ADD_FAILURE() << "the call did not return within " << limitSeconds << " s";
            kill(pid, SIGKILL);
            if (planter > 0) {
                kill(planter, SIGKILL);
                waitpid(planter, nullptr, 0);
            }
        }
        // Opens after the call are no longer held.
        Unwatch();
        if (held >= 0) {
            close(held);
        }
        if (planterFd >= 0) {
            close(planterFd);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        close(pidFd);
        TakeChildFailures(mark[0]);
        if (late) {
            return -1;
        }
        if (!WIFEXITED(status)) {
            ADD_FAILURE() << "the call died by signal " << WTERMSIG(status);
            return -1;
        }
        return WEXITSTATUS(status);
    }

    bool planted() const { return planted_; }

    // Runs fn as uid kUser in a process of its own: true when it gave true.
    static bool AsUser(const std::function<bool()>& fn)
    {
        return qvxtest::AsUser([&] { return fn() ? 0 : 1; }, kUser, kUser);
    }

private:
    static bool BecomeUser() { return qvxtest::BecomeUser(kUser, kUser); }

    void Mark(const std::string& path, uint64_t mask)
    {
        EXPECT_EQ(0, fanotify_mark(fan_, FAN_MARK_ADD, mask, AT_FDCWD, path.c_str()))
            << path << ": " << strerror(errno);
    }
    void Unwatch()
    {
        if (fan_ >= 0) {
            close(fan_);
            fan_ = -1;
        }
    }
    void Answer(int fd)
    {
        struct fanotify_response r {};
        r.fd = fd;
        r.response = FAN_ALLOW;
        (void)!write(fan_, &r, sizeof r);
        close(fd);
    }
    // Answers the events read; the first one at the moment starts the plant
    // and stays unanswered until it is done.
    void Events(int* held, pid_t* planter, int* planterFd)
    {
        alignas(struct fanotify_event_metadata) char buf[4096];
        const ssize_t n = read(fan_, buf, sizeof buf);
        auto* md = reinterpret_cast<struct fanotify_event_metadata*>(buf);
        for (ssize_t left = n; FAN_EVENT_OK(md, left); md = FAN_EVENT_NEXT(md, left)) {
            if (md->fd < 0) {
                continue;
            }
            if (planted_ || *planter > 0 || !plant_ || (ready_ && !ready_())) {
                Answer(md->fd);
                continue;
            }
            char path[PATH_MAX] = {};
            const std::string self = "/proc/self/fd/" + std::to_string(md->fd);
            (void)!readlink(self.c_str(), path, sizeof path - 1);
            fflush(nullptr);
            *planter = fork();
            if (*planter == 0) {
                _exit(BecomeUser() && plant_(path) ? 0 : 1);
            }
            *planterFd = static_cast<int>(syscall(SYS_pidfd_open, *planter, 0));
            *held = md->fd;
        }
    }

    int fan_ = -1;
    std::function<bool()> ready_;
    std::function<bool(const std::string&)> plant_;
    bool planted_ = false;
};

}  // namespace qvxtest
