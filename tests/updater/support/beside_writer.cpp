#include "beside_writer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <gtest/gtest.h>

#include "kdouble.h"

namespace qvxtest {

namespace {

// A process of the test's own that ends as it is destroyed, unless reaped.
struct Child {
    pid_t pid = -1;
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Lets it go on when it stopped (again, should a rule stop it once
    // more), and reaps it: its exit code, or -1.
    int Finish()
    {
        kill(pid, SIGCONT);
        int status = 0;
        bool reaped = false;
        while (!reaped && waitpid(pid, &status, WUNTRACED) == pid) {
            reaped = !WIFSTOPPED(status);
            if (!reaped) {
                kill(pid, SIGCONT);
            }
        }
        pid = -1;
        return reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Forks fn; waits until a stop rule stopped it (the stopped record holds
// stops lines) or it ended.
void StartUntilStopped(Child* child, size_t stops, const std::function<int()>& fn)
{
    fflush(nullptr);
    child->pid = fork();
    if (child->pid == 0) {
        _exit(fn());
    }
    // An end is seen without reaping the child, which Finish does.
    siginfo_t ended{};
    while (KDouble::Stopped().size() < stops &&
           waitid(P_PID, static_cast<id_t>(child->pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           ended.si_pid == 0) {
    }
}

}  // namespace

int BesideAnotherWriter(const std::string& file, const std::string& lockFile, const std::function<int()>& writer,
                        const std::function<int()>& step)
{
    KDouble::ClearRecords();
    KDouble::SetRules({"stop call=open path=" + file + ".~*"});
    Child other;
    StartUntilStopped(&other, 1, writer);
    EXPECT_EQ(KDouble::Stopped().size(), 1u) << "the writer ended before its rename";
    KDouble::ClearRecords();
    KDouble::SetRules({"stop call=flock path=" + lockFile + " nb=1"});
    Child stepped;
    StartUntilStopped(&stepped, 2, [&step] { return step() < 0 ? 1 : 0; });
    EXPECT_EQ(other.Finish(), 0) << "the other writer failed";
    const int result = stepped.Finish();
    KDouble::SetRules({});
    return result;
}

}  // namespace qvxtest
