// The child-process runner (qvx/run.h): how a child ended, what it printed,
// time limits, the start/poll form, and SIGCHLD as the caller left it.
#include <cerrno>
#include <fcntl.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "process_end.h"
#include "qvx/raii.h"
#include "qvx/run.h"

namespace {

using qvxtest::ApplianceTest;
using Clock = std::chrono::steady_clock;
using Start = qvx::RunResult::Start;

// A value that leaves /tmp/pwned behind if any shell reads it as code.
const char kHostile[] = "/volume1/upd@te it's $(:>/tmp/pwned) `:>/tmp/pwned`; :>/tmp/pwned";

struct Outcome {
    qvx::RunResult r;
    std::vector<std::string> lines;
    double seconds = 0;
};

Outcome RunCollecting(const qvx::Command& cmd, qvx::RunOptions opt = {})
{
    Outcome o;
    opt.onLine = [&o](std::string_view line) { o.lines.emplace_back(line); };
    auto t0 = Clock::now();
    o.r = qvx::Run(cmd, opt);
    o.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return o;
}

// Nothing of the run stays behind: no file made by a word that reached a
// shell, no child of ours, reaped or not.
void ExpectNothingLeft()
{
    EXPECT_FALSE(ApplianceTest::PathExists("/tmp/pwned"));
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

std::vector<std::string> Numbers(int last)
{
    std::vector<std::string> out;
    for (int i = 1; i <= last; ++i) {
        out.push_back(std::to_string(i));
    }
    return out;
}

class RunnerTest : public ApplianceTest {};

TEST_F(RunnerTest, HowTheChildEndedAndWhatItPrinted)
{
    struct Ended {
        Start start;
        int exitCode;     // -1: did not exit
        int signal;       // 0: no signal ended it
        int shellStatus;  // as qvx::ShellStatus gives it
    };
    const Ended kOk = {Start::kRan, 0, 0, 0};
    struct Case {
        const char* what;
        qvx::Command cmd;
        size_t maxLine;
        std::vector<std::string> lines;
        Ended ended;
    };
    const std::string hostileLine = std::string(kHostile) + "|";
    const Case cases[] = {
        {"argument vector: hostile words stay words",
         qvx::Program({"/usr/bin/printf", "%s|\\n", kHostile, ""}),
         0,
         {hostileLine, "|"},
         kOk},
        {"shell line: escaped words stay words",
         qvx::ShellLine("printf '%s|\\n' " + qvx::ShellWord(kHostile) + " " + qvx::ShellWord("")),
         0,
         {hostileLine, "|"},
         kOk},
        {"non-zero status", qvx::ShellLine("echo before; exit 3"), 0, {"before"}, {Start::kRan, 3, 0, 3}},
        {"killed by a signal",
         qvx::ShellLine("echo before; kill -TERM $$"),
         0,
         {"before"},
         {Start::kRan, -1, SIGTERM, 128 + SIGTERM}},
        {"program that cannot be executed",
         qvx::Program({"/no/such/program"}),
         0,
         {},
         {Start::kNotExecuted, -1, 0, 127}},
        {"last line without its newline", qvx::ShellLine("printf 'one\\n\\ntwo'"), 0, {"one", "", "two"}, kOk},
        {"lines longer than the limit come in pieces",
         qvx::ShellLine("printf 'abcdefg\\nhij\\nkl'"),
         3,
         {"abc", "def", "g", "hij", "kl"},
         kOk},
        {"more lines than a pipe holds", qvx::Program({"/usr/bin/seq", "1", "30000"}), 0, Numbers(30000), kOk},
        {"one line longer than a pipe holds, without its newline",
         qvx::ShellLine("head -c 100000 /dev/zero | tr '\\0' x"),
         0,
         {std::string(100000, 'x')},
         kOk},
    };
    // Each case without and with a time limit: the limit's wait (a poll woken
    // by SIGCHLD) must end as soon as the child does and tell the same.
    for (long long limitMs : {0LL, 20000LL}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (limitMs ? ", with a time limit" : ""));
            qvx::RunOptions opt;
            opt.maxLine = c.maxLine;
            opt.limitMs = limitMs;
            Outcome o = RunCollecting(c.cmd, opt);
            EXPECT_EQ(o.r.start, c.ended.start);
            EXPECT_EQ(o.r.ExitCode(), c.ended.exitCode);
            EXPECT_EQ(o.r.Signal(), c.ended.signal);
            EXPECT_EQ(o.r.Ok(), c.ended.exitCode == 0);
            EXPECT_EQ(o.r.ShellStatus(), c.ended.shellStatus);
            EXPECT_FALSE(o.r.timedOut);
            EXPECT_EQ(o.lines.size(), c.lines.size());
            EXPECT_TRUE(o.lines == c.lines);
            EXPECT_LT(o.seconds, 10.0);
            ExpectNothingLeft();
        }
    }
}

TEST_F(RunnerTest, ATimeLimitKillsAndReapsTheChild)
{
    struct Case {
        const char* what;
        const char* line;
        std::vector<std::string> lines;  // besides its pid
    };
    const Case cases[] = {
        {"a sleeper", "echo $$; exec sleep 10", {}},
        {"one that ignores SIGTERM", "trap '' TERM; echo $$; while :; do sleep 0.05; done", {}},
        // Only whole lines count: the one it was writing when killed is dropped.
        {"one in the middle of a line", "echo $$; echo whole; printf part; exec sleep 10", {"whole"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvx::RunOptions opt;
        opt.limitMs = 500;
        Outcome o = RunCollecting(qvx::ShellLine(c.line), opt);
        EXPECT_TRUE(o.r.timedOut);
        EXPECT_TRUE(o.r.reaped);
        EXPECT_TRUE(o.r.Signal() == SIGTERM || o.r.Signal() == SIGKILL) << o.r.Signal();
        EXPECT_FALSE(o.r.Ok());
        EXPECT_GE(o.seconds, 0.45);
        EXPECT_LT(o.seconds, 3.0);
        ASSERT_FALSE(o.lines.empty());
        // Reaped: not even a zombie holds its pid.
        EXPECT_FALSE(PathExists("/proc/" + o.lines[0]));
        EXPECT_TRUE(std::vector<std::string>(o.lines.begin() + 1, o.lines.end()) == c.lines);
        ExpectNothingLeft();
    }
}

// A child that leads a group of its own (detach) and is killed at its limit,
// or left by a holder that goes first, takes what it started with it; one
// that ends in time leaves it running, and a child in the caller's group is
// killed alone.
TEST_F(RunnerTest, AKilledGroupLeaderTakesItsGroup)
{
    struct Case {
        const char* what;
        bool detach;
        bool waited;  // else the holder goes while it runs
        const char* line;
        bool ended;  // the background program, afterwards
    };
    const Case cases[] = {
        {"detached, out of time", true, true, "sleep 30 & echo $! >/tmp/bg; exec sleep 10", true},
        {"detached, abandoned", true, false, "sleep 30 & echo $! >/tmp/bg; exec sleep 10", true},
        {"detached, ends in time", true, true, "sleep 30 & echo $! >/tmp/bg", false},
        {"in the caller's group, out of time", false, true, "sleep 30 & echo $! >/tmp/bg; exec sleep 10", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink("/tmp/bg");
        qvx::RunOptions opt;
        opt.detach = c.detach;
        opt.limitMs = 500;
        {
            qvx::Child child;
            ASSERT_TRUE(child.Start(qvx::ShellLine(c.line), opt));
            if (c.waited) {
                child.Wait();
            } else {
                while (ReadFile("/tmp/bg").find('\n') == std::string::npos) {
                    usleep(10000);
                }
            }
        }
        const pid_t bg = atoi(ReadFile("/tmp/bg").c_str());
        ASSERT_GT(bg, 0);
        if (c.ended) {
            EXPECT_TRUE(qvxtest::WaitProcessEnded(bg));
        } else {
            EXPECT_FALSE(qvxtest::ProcessEnded(bg));
            kill(bg, SIGKILL);
        }
        ExpectNothingLeft();
    }
}

TEST_F(RunnerTest, TheCallersSigchldActionHoldsAroundTheWait)
{
    struct Case {
        const char* name;
        void (*handler)(int);
        int flags;
    };
    const Case cases[] = {
        {"SIG_IGN", SIG_IGN, 0},
        {"SA_NOCLDWAIT", SIG_DFL, SA_NOCLDWAIT},
        {"a handler of its own", [](int) {}, SA_RESTART},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int rc = InChild([&c] {
            struct sigaction act {};
            act.sa_handler = c.handler;
            act.sa_flags = c.flags;
            sigaction(SIGCHLD, &act, nullptr);
            int fails = 0;
            for (long long limitMs : {0LL, 5000LL}) {
                qvx::RunOptions opt;
                opt.limitMs = limitMs;
                fails += qvx::Run(qvx::ShellLine("exit 5"), opt).ExitCode() != 5;
                fails += qvx::ShellStatus("exit 6") != 6;
                struct sigaction now {};
                sigaction(SIGCHLD, nullptr, &now);
                fails += now.sa_handler != c.handler || (now.sa_flags & SA_NOCLDWAIT) != (c.flags & SA_NOCLDWAIT);
            }
            return fails;
        });
        EXPECT_EQ(rc, 0);
    }
}

TEST_F(RunnerTest, StartPollReleaseAndAHolderThatGoesFirst)
{
    // Polled: not ended at first, then its status.
    {
        qvx::Child child;
        ASSERT_TRUE(child.Start(qvx::ShellLine("sleep 0.3; exit 2")));
        EXPECT_FALSE(child.Poll());
        while (!child.Poll()) {
            usleep(10000);
        }
        EXPECT_EQ(child.result().ExitCode(), 2);
    }
    // A holder that goes while its child runs kills and reaps it.
    pid_t pid = -1;
    auto t0 = Clock::now();
    {
        qvx::Child child;
        ASSERT_TRUE(child.Start(qvx::Program({"/bin/sleep", "10"})));
        pid = child.pid();
    }
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 5.0);
    EXPECT_FALSE(PathExists("/proc/" + std::to_string(pid)));
    // Released, the child is the caller's to reap.
    {
        qvx::Child child;
        ASSERT_TRUE(child.Start(qvx::ShellLine("exit 7")));
        pid = child.Release();
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
    // One that never started has ended at once, and says why.
    qvx::Child never;
    EXPECT_FALSE(never.Start(qvx::Program({"/no/such/program"})));
    EXPECT_TRUE(never.Poll());
    EXPECT_EQ(never.result().start, Start::kNotExecuted);
    EXPECT_EQ(never.result().error, ENOENT);
    ExpectNothingLeft();
}

}  // namespace

namespace {

// Input on standard input, output and error to the caller's descriptors.
TEST_F(RunnerTest, InputAndOutputDescriptors)
{
    ASSERT_TRUE(WriteFile("/tmp/out", ""));
    ASSERT_TRUE(WriteFile("/tmp/err", ""));
    qvx::Fd out(open("/tmp/out", O_WRONLY | O_CLOEXEC));
    qvx::Fd err(open("/tmp/err", O_WRONLY | O_CLOEXEC));
    qvx::RunOptions opt;
    opt.input = std::string("se cret;'\n");
    opt.outFd = out.get();
    opt.errFd = err.get();
    qvx::RunResult r = qvx::Run(qvx::Program({"/bin/sh", "-c", "read -r p; echo \"<$p>\"; echo oops >&2"}), opt);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(ReadFile("/tmp/out"), "<se cret;'>\n");
    EXPECT_EQ(ReadFile("/tmp/err"), "oops\n");

    // A child that reads nothing and ends at once: no write meets it.
    opt = {};
    opt.input = std::string(1000, 'x');
    EXPECT_TRUE(qvx::Run(qvx::Program({"/bin/true"}), opt).Ok());
    // More than a pipe holds is refused before anything runs.
    opt.input = std::string(1 << 20, 'x');
    r = qvx::Run(qvx::Program({"/bin/cat"}), opt);
    EXPECT_EQ(r.start, Start::kNoChild);
    EXPECT_EQ(r.error, E2BIG);
    ExpectNothingLeft();
}

}  // namespace
