#include "stand_in.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "appliance.h"

namespace qvxtest {

namespace {

// The real and effective user of the process at proc ("/proc/PID").
std::pair<uid_t, uid_t> Uids(const std::string& proc)
{
    std::istringstream in(ApplianceTest::ReadFile(proc + "/status"));
    std::string line;
    while (std::getline(in, line)) {
        unsigned long real = 0, effective = 0;
        if (sscanf(line.c_str(), "Uid: %lu %lu", &real, &effective) == 2) {
            return {static_cast<uid_t>(real), static_cast<uid_t>(effective)};
        }
    }
    // No Uid line, for example once the /proc entry is gone: a pair that does not match, which
    // keeps the wait loop below polling.
    return {static_cast<uid_t>(-1), static_cast<uid_t>(-1)};
}

}  // namespace

StandIn::StandIn(const char* program, const std::vector<std::string>& argv, uid_t uid)
{
    std::vector<char*> args;
    std::string want;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
        // /proc/PID/cmdline holds each argument followed by a NUL, so want is built in that same
        // form.
        want += a + '\0';
    }
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // The group is set before the user, because once the process drops root it may no longer
        // change its group. The group number is taken equal to uid. For uid 0 both calls are
        // skipped.
        if (uid == 0 || (setgid(uid) == 0 && setuid(uid) == 0)) {
            execv(program, args.data());
        }
        // Reached when the privilege drop or exec fails. The parent then sees the child end inside
        // its wait loop and records a failure.
        _exit(127);
    }
    if (pid_ < 0) {
        ADD_FAILURE() << "cannot fork for " << program;
        return;
    }
    // The command line and the owner are what the code under test reads.
    const std::string proc = "/proc/" + std::to_string(pid_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ApplianceTest::ReadFile(proc + "/cmdline") != want || Uids(proc) != std::pair<uid_t, uid_t>{uid, uid}) {
        // A nonzero waitpid means the child ended (and is now reaped) or cannot be waited for.
        // Either way it will never show as wanted.
        if (waitpid(pid_, nullptr, WNOHANG) != 0 || std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << program << " (" << argv[0] << ") did not start";
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

StandIn::~StandIn()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool StandIn::Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

int StandIn::EndBySigterm()
{
    if (pid_ <= 0) {
        return 0;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // The terminating signal, or 0 when it exited normally.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::unique_ptr<StandIn> DdCopy(const std::vector<std::string>& operands, uid_t uid)
{
    for (const std::string& op : operands) {
        // The part after '=': "if=/dev/sdc" gives "/dev/sdc". With no '=', npos + 1 wraps to 0 and
        // the whole operand is used.
        const std::string dev = op.substr(op.find('=') + 1);
        if (dev == "/dev/null" || dev == "/dev/zero") {
            continue;
        }
        struct stat st;
        // An existing node is accepted only if lstat shows a FIFO, not a link. chmod undoes the
        // umask, so a dd running as another uid can still open it.
        if ((mkfifo(dev.c_str(), 0666) != 0 && errno != EEXIST) || lstat(dev.c_str(), &st) != 0 ||
            !S_ISFIFO(st.st_mode) || chmod(dev.c_str(), 0666) != 0) {
            ADD_FAILURE() << "no FIFO at " << dev;
        }
    }
    std::vector<std::string> argv{"dd"};
    argv.insert(argv.end(), operands.begin(), operands.end());
    return std::make_unique<StandIn>("/bin/dd", argv, uid);
}

}  // namespace qvxtest
