// Child programs: exit codes, signals, failed execs, what the child inherits,
// time-outs, process lookup through the appliance's ps, pid files and shell
// escaping.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "process_end.h"
#include "core/err.h"
#include "core/lock.h"
#include "core/proc.h"
#include "qvx/proc_name.h"
#include "qvx/run.h"
#include "sleeper.h"
#include "user_process.h"

namespace {

using qvxtest::ApplianceTest;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// A shell command that writes what its shell inherited into /tmp/dump/: its
// open descriptors (listed by a background child while the shell itself only
// waits, so no redirection of its own shows), environment, working directory,
// and session and pid.
const char kDump[] =
    "mkdir -p /tmp/dump; (ls -l /proc/$$/fd > /tmp/dump/fds) & wait; env > /tmp/dump/env; "
    "pwd > /tmp/dump/cwd; echo $$ $(cut -d' ' -f6 /proc/$$/stat) > /tmp/dump/sid";

using FdMap = std::map<int, std::string>;  // descriptor -> what it names

struct Dump {
    std::set<std::string> envNames;
    std::string env;
    std::string cwd;
    bool sessionLeader = false;
    FdMap fds;
};

Dump ReadDump()
{
    Dump d;
    d.env = ApplianceTest::ReadFile("/tmp/dump/env");
    for (const std::string& l : Lines(d.env)) {
        d.envNames.insert(l.substr(0, l.find('=')));
    }
    d.cwd = ApplianceTest::ReadFile("/tmp/dump/cwd");
    int pid = 0;
    int sid = -1;
    std::istringstream(ApplianceTest::ReadFile("/tmp/dump/sid")) >> pid >> sid;
    d.sessionLeader = pid == sid;
    for (const std::string& l : Lines(ApplianceTest::ReadFile("/tmp/dump/fds"))) {
        size_t arrow = l.find(" -> ");
        if (arrow == std::string::npos) {
            continue;
        }
        size_t num = l.rfind(' ', arrow - 1);
        d.fds[std::stoi(l.substr(num + 1, arrow - num - 1))] = l.substr(arrow + 4);
    }
    return d;
}

// The descriptors above 2 that this process would pass on through exec.
FdMap Inheritable()
{
    FdMap out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(e.path().filename().string());
        int flags = fcntl(fd, F_GETFD);
        if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0) {
            out[fd] = std::filesystem::read_symlink(e.path()).string();
        }
    }
    return out;
}

// The standard streams are /dev/null; beyond them the child holds only what
// the caller had open for inheritance anyway: no lock file, and nothing the
// runner opened (its wake-up pipe is close-on-exec).
void ExpectCleanChild(const Dump& d, const FdMap& callerFds)
{
    for (int fd = 0; fd < 3; ++fd) {
        EXPECT_EQ(d.fds.count(fd) ? d.fds.at(fd) : "(closed)", "/dev/null") << "descriptor " << fd;
    }
    for (const auto& [fd, target] : d.fds) {
        if (fd > 2) {
            EXPECT_EQ(target.find("/tmp/lock/"), std::string::npos) << "descriptor " << fd;
            EXPECT_EQ(callerFds.count(fd) ? callerFds.at(fd) : "", target) << "descriptor " << fd;
        }
    }
}

class ProcTest : public ApplianceTest {};

// ---- Exit statuses, signals and failed execs of every runner -----------------

TEST_F(ProcTest, RunnersReportExitStatusSignalAndFailedExec)
{
    struct Case {
        const char* cmd;  // for /bin/sh -c; NULL: a program that does not exist
        int want;
        int code;  // error code afterwards (set to 0 before the call)
    };
    const Case cases[] = {
        {"exit 0", 0, 0},
        {"exit 3", 3, 0},
        {"exit 255", 255, 0},
        {"kill -9 $$", -1, TLIBC_ERR_CHILD},
        {"kill -15 $$", -1, TLIBC_ERR_CHILD},
        {nullptr, 255, 0},  // exec failed in the child: status 255, no code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd != nullptr ? c.cmd : "missing program");
        const char* prog = c.cmd != nullptr ? "/bin/sh" : "/no/such/program";
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCProcExec(prog, "-c", c.cmd, nullptr), c.want);
        EXPECT_EQ(TLIBCErrGet(), c.code);

        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCProcTimedExecWithEnv(5, prog, "-c", c.cmd, nullptr), c.want);
        EXPECT_EQ(TLIBCErrGet(), c.code);

        // The vector runner marks a failed exec by a signal: -1, never a status.
        const char* argv[] = {prog, "-c", c.cmd, nullptr};
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCProcExecv(prog, const_cast<char* const*>(argv), 1), c.cmd != nullptr ? c.want : -1);
        EXPECT_EQ(TLIBCErrGet(), 0);
    }
}

TEST_F(ProcTest, ExecPassesAtMostFourArguments)
{
    EXPECT_EQ(TLIBCProcExec("/bin/sh", "-c", "echo \"$0|$1|$2\" > /tmp/args", "a", "b", "c", nullptr), 0);
    EXPECT_EQ(ReadFile("/tmp/args"), "a|b|\n");
}

TEST_F(ProcTest, TimedExecPassesThirtyArgumentsAndDropsTheRest)
{
    const char* s = "echo \"$# ${27} ${28}\" > /tmp/args";
    // "-c", the script, $0 and 28 numbered arguments: 31 after the program.
    ASSERT_EQ(TLIBCProcTimedExecWithEnv(5, "/bin/sh", "-c", s, "zero", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                        "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", "21", "22",
                                        "23", "24", "25", "26", "27", "28", nullptr),
              0);
    EXPECT_EQ(ReadFile("/tmp/args"), "27 27 \n");
}

TEST_F(ProcTest, TimedExecRefusesBadArguments)
{
    struct Case {
        unsigned timeout;
        const char* prog;
        const char* cond;
    };
    const Case cases[] = {
        {0, "/bin/true", "0 < ulSecTimeout"},
        {5, nullptr, "((void *)0) != szfProg"},
        {5, "", "0 != *szfProg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cond);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCProcTimedExecWithEnv(c.timeout, c.prog, nullptr), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        EXPECT_NE(SyslogText().find(std::string("Invaild Argument (") + c.cond + ")"), std::string::npos);
    }
}

// ---- What the child inherits --------------------------------------------------

TEST_F(ProcTest, ExecChildHasOnlyPathInRootInNewSessionWithoutParentFiles)
{
    ASSERT_EQ(TLIBCFileLock(0x800 | 6, 0), 0);  // a lock file the child must not get
    FdMap callerFds = Inheritable();
    setenv("QVX_MARK", "1", 1);
    ASSERT_EQ(chdir("/tmp"), 0);
    int rc = TLIBCProcExec("/bin/sh", "-c", kDump, nullptr);
    unsetenv("QVX_MARK");
    ASSERT_EQ(chdir("/"), 0);
    TLIBCFileUnlock(0x800);
    ASSERT_EQ(rc, 0);

    Dump d = ReadDump();
    EXPECT_EQ(d.envNames.count("QVX_MARK"), 0u) << d.env;
    EXPECT_EQ(d.envNames.count("PATH"), 1u);
    // Besides PATH only what the shell sets itself.
    for (const std::string& name : d.envNames) {
        EXPECT_TRUE(name == "PATH" || name == "PWD" || name == "OLDPWD" || name == "SHLVL" || name == "_") << name;
    }
    EXPECT_EQ(d.cwd, "/\n");
    EXPECT_TRUE(d.sessionLeader);
    ExpectCleanChild(d, callerFds);
}

TEST_F(ProcTest, TimedExecChildKeepsTheEnvironmentInRootInNewSession)
{
    ASSERT_EQ(TLIBCFileLock(0x800 | 6, 0), 0);
    FdMap callerFds = Inheritable();
    setenv("QVX_MARK", "kept value", 1);
    ASSERT_EQ(chdir("/tmp"), 0);
    int rc = TLIBCProcTimedExecWithEnv(5, "/bin/sh", "-c", kDump, nullptr);
    unsetenv("QVX_MARK");
    ASSERT_EQ(chdir("/"), 0);
    TLIBCFileUnlock(0x800);
    ASSERT_EQ(rc, 0);

    Dump d = ReadDump();
    EXPECT_NE(d.env.find("QVX_MARK=kept value\n"), std::string::npos);
    EXPECT_EQ(d.cwd, "/\n");
    EXPECT_TRUE(d.sessionLeader);
    ExpectCleanChild(d, callerFds);
}

TEST_F(ProcTest, ExecvChangesOnlyTheStandardStreams)
{
    setenv("QVX_MARK", "1", 1);
    ASSERT_EQ(chdir("/tmp"), 0);
    const char* argv[] = {"/bin/sh", "-c", kDump, nullptr};
    int rc = TLIBCProcExecv("/bin/sh", const_cast<char* const*>(argv), 1);
    unsetenv("QVX_MARK");
    ASSERT_EQ(chdir("/"), 0);
    ASSERT_EQ(rc, 0);

    Dump d = ReadDump();
    EXPECT_EQ(d.envNames.count("QVX_MARK"), 1u);
    EXPECT_EQ(d.cwd, "/tmp\n");
    EXPECT_FALSE(d.sessionLeader);
    for (int fd = 0; fd < 3; ++fd) {
        EXPECT_EQ(d.fds.count(fd) ? d.fds.at(fd) : "(closed)", "/dev/null") << "descriptor " << fd;
    }
}

TEST_F(ProcTest, ExecvWithoutWaitReturnsOnceForked)
{
    const char* argv[] = {"/bin/sh", "-c", "sleep 0.3; echo done > /tmp/late", nullptr};
    EXPECT_EQ(TLIBCProcExecv("/bin/sh", const_cast<char* const*>(argv), 0), 0);
    EXPECT_FALSE(PathExists("/tmp/late"));
    int status = 0;
    ASSERT_GT(wait(&status), 0);
    EXPECT_EQ(ReadFile("/tmp/late"), "done\n");
}

TEST_F(ProcTest, ForkGivesTheChildDevNullStreams)
{
    pid_t pid = TLIBCProcFork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char buf[64];
        for (int fd = 0; fd < 3; ++fd) {
            ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof(buf));
            if (n != 9 || std::string(buf, 9) != "/dev/null") {
                _exit(1);
            }
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ProcTest, ForkNoWaitChildRunsTheWorkDetached)
{
    int rc = InChild([] {
        pid_t caller = getpid();
        int r = TLIBCProcForkNoWaitChild();
        if (r == 0) {
            // The grandchild: neither the caller's child nor on its streams.
            char buf[16] = "";
            ssize_t n = readlink("/proc/self/fd/1", buf, sizeof(buf) - 1);
            bool detached = getppid() != caller && n == 9 && std::string(buf) == "/dev/null";
            FILE* fp = fopen("/tmp/detached", "w");
            fprintf(fp, "%d\n", detached ? 1 : 0);
            fclose(fp);
            _exit(0);
        }
        return r == 1 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    for (int i = 0; i < 300 && ReadFile("/tmp/detached").empty(); ++i) {
        usleep(100000);
    }
    EXPECT_EQ(ReadFile("/tmp/detached"), "1\n");
}

TEST_F(ProcTest, ForkNoWaitChildFailsWhenTheDetachedChildCannotBeMade)
{
    int rc = InChild([] {
        // A uid of its own with room for exactly one more process: the first
        // fork succeeds, the second (in the child) fails.
        struct rlimit lim = {2, 2};
        if (setrlimit(RLIMIT_NPROC, &lim) != 0 || setuid(54321) != 0) {
            return 2;
        }
        return TLIBCProcForkNoWaitChild() == -1 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_NE(SyslogText().find("Failed to fork(). errno=[11/"), std::string::npos);
}

// ---- SIGCHLD as the caller left it ---------------------------------------------

TEST_F(ProcTest, RunnersWaitEvenWhenSigchldIsIgnored)
{
    struct Case {
        const char* name;
        void (*handler)(int);
        int flags;
    };
    const Case cases[] = {
        {"SIG_IGN", SIG_IGN, 0},
        {"SA_NOCLDWAIT", SIG_DFL, SA_NOCLDWAIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int rc = InChild([&c] {
            struct sigaction act {};
            act.sa_handler = c.handler;
            act.sa_flags = c.flags;
            sigaction(SIGCHLD, &act, nullptr);
            const char* argv[] = {"/bin/sh", "-c", "exit 4", nullptr};
            int fails = 0;
            fails += TLIBCProcExec("/bin/sh", "-c", "exit 3", nullptr) != 3;
            fails += TLIBCProcExecv("/bin/sh", const_cast<char* const*>(argv), 1) != 4;
            fails += TLIBCProcTimedExecWithEnv(5, "/bin/sh", "-c", "exit 5", nullptr) != 5;
            fails += TLIBCProcSystem("exit 6") != (6 << 8);
            // The caller's action is back afterwards.
            struct sigaction now {};
            sigaction(SIGCHLD, nullptr, &now);
            fails += now.sa_handler != c.handler || (now.sa_flags & SA_NOCLDWAIT) != c.flags;
            return fails;
        });
        EXPECT_EQ(rc, 0);
    }
}

// ---- Time-outs -----------------------------------------------------------------

TEST_F(ProcTest, TimedExecKillsAndReapsASleeperAtItsLimit)
{
    auto t0 = Clock::now();
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCProcTimedExecWithEnv(2, "/bin/sh", "-c",
                                        "sleep 30 & echo $! > /tmp/bg; echo $$ > /tmp/sleeper; exec sleep 10", nullptr),
              -1);
    double took = SecondsSince(t0);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_TIMEOUT);
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 4.0);
    // Killed and reaped: no zombie left behind with that pid.
    int pid = std::atoi(ReadFile("/tmp/sleeper").c_str());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(TLIBCProcAliveByPid(pid), 0);
    // What it started in the background went with it.
    const int bg = std::atoi(ReadFile("/tmp/bg").c_str());
    ASSERT_GT(bg, 0);
    EXPECT_TRUE(qvxtest::WaitProcessEnded(bg));
}

TEST_F(ProcTest, TimedExecWaitsForAChildEndingInsideTheLastSecond)
{
    auto t0 = Clock::now();
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCProcTimedExecWithEnv(2, "/bin/sh", "-c", "sleep 1.5; exit 7", nullptr), 7);
    EXPECT_EQ(TLIBCErrGet(), 0);
    EXPECT_GE(SecondsSince(t0), 1.4);
}

TEST_F(ProcTest, TimedExecIgnoresOtherChildrenEnding)
{
    // A child of the caller that ends meanwhile wakes the runner; it must go
    // on waiting for its own child.
    const char* argv[] = {"/bin/sh", "-c", "sleep 0.2", nullptr};
    ASSERT_EQ(TLIBCProcExecv("/bin/sh", const_cast<char* const*>(argv), 0), 0);
    EXPECT_EQ(TLIBCProcTimedExecWithEnv(5, "/bin/sh", "-c", "sleep 1; exit 9", nullptr), 9);
    int status = 0;
    wait(&status);
}

TEST_F(ProcTest, TimedExecOfTrueReturnsAtOnce)
{
    auto t0 = Clock::now();
    EXPECT_EQ(TLIBCProcTimedExecWithEnv(2, "/bin/true", nullptr), 0);
    EXPECT_LT(SecondsSince(t0), 1.0);
}

// ---- Process lookup through the appliance's ps ----------------------------------

class PsTest : public ApplianceTest {
protected:
    // Starts a program whose command line is "/tmp/qvxdaemon 300", and
    // waits until ready exists (the program made it) or, without one, until
    // the process runs the program: ps shows it from then on.
    pid_t Start(const char* program = "/tmp/qvxdaemon", const char* ready = nullptr)
    {
        pid_t pid = fork();
        if (pid == 0) {
            execl(program, program, "300", nullptr);
            _exit(127);
        }
        started_.push_back(pid);
        const std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ready != nullptr ? !PathExists(ready)
                                : ReadFile(cmdline).find(std::string(program) + '\0') == std::string::npos) {
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << program << " did not start";
                break;
            }
            usleep(1000);
        }
        return pid;
    }
    void SetUp() override
    {
        ApplianceTest::SetUp();
        ASSERT_EQ(symlink("/bin/sleep", "/tmp/qvxdaemon"), 0);
    }
    void TearDown() override
    {
        for (pid_t pid : started_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        ApplianceTest::TearDown();
    }
    // How the started process ended.
    int TermSignal(pid_t pid)
    {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) {
            return -1;
        }
        std::erase(started_, pid);
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    std::vector<pid_t> started_;
};

TEST_F(PsTest, FindsEveryMatchingProcessAndNotItsOwnGrep)
{
    pid_t a = Start();
    pid_t b = Start();
    int pids[8] = {};
    ASSERT_EQ(TLIBCPs("qvxdaemon", pids, 8), 2);
    EXPECT_EQ(std::set<int>(pids, pids + 2), (std::set<int>{a, b}));

    // More lines than room: all are counted, only max stored.
    int one[2] = {0, -7};
    EXPECT_EQ(TLIBCPs("qvxdaemon", one, 1), 2);
    EXPECT_EQ(one[1], -7);

    EXPECT_EQ(TLIBCProcIsAlive("qvxdaemon"), 1);
    EXPECT_EQ(TLIBCProcIsRunning("qvxdaemon"), 1);
    EXPECT_EQ(TLIBCPs("qvxnothing", pids, 8), 0);
    EXPECT_EQ(TLIBCProcIsAlive("qvxnothing"), 0);
    EXPECT_EQ(TLIBCProcIsRunning("qvxnothing"), 0);

    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCProcIsAlive(nullptr), 0);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(PsTest, NamesWithShellCharactersRunNothing)
{
    const char* names[] = {"x'; touch /tmp/pwned; '", "$(touch /tmp/pwned)", "`touch /tmp/pwned`"};
    int pids[4];
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TLIBCPs(name, pids, 4), 0);
        EXPECT_EQ(TLIBCProcIsRunning(name), 0);
        EXPECT_EQ(TLIBCProcKill(name, 1), 0);
        EXPECT_FALSE(PathExists("/tmp/pwned"));
    }
}

// A name matches anywhere in a command line: an empty name or blanks alone
// would match every process (and a kill signal them all), a control
// character names no command, and a leading "-" reads as an option.
TEST_F(PsTest, NamesThatCouldMatchMoreThanTheyNameAreRefusedByEveryLookup)
{
    pid_t daemon = Start();
    int pids[4];
    for (const char* name : {"", " ", "   ", "\t", "\r", " \r ", "\n", "qvxdaemon\n", "qvxnothing\nqvxdaemon",
                             "qvx\x01"
                             "daemon",
                             "qvxdaemon\x7f", "-e.", "-v", "- qvxdaemon"}) {
        SCOPED_TRACE(::testing::PrintToString(name));
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCPs(name, pids, 4), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        EXPECT_EQ(TLIBCProcIsAlive(name), 0);
        EXPECT_EQ(TLIBCProcIsRunning(name), 0);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCProcKill(name, 1), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    }
    EXPECT_EQ(waitpid(daemon, nullptr, WNOHANG), 0) << "the daemon was signalled";
    // Blanks inside a name are part of what it names.
    EXPECT_EQ(TLIBCPs("qvxdaemon 300", pids, 4), 1);
    EXPECT_EQ(pids[0], daemon);
}

// Only the command column names a process: a name that the pid, user, size
// or state column holds finds nothing. Some builds of ps leave the size of
// a process without memory blank. (Each line is a process of root's that
// shows that command line; one without a command line shows "[comm]".)
TEST_F(PsTest, NamesMatchOnlyTheCommandColumn)
{
    qvxtest::Sleeper dhcpcd({"/sbin/dhcpcd", "-D", "eth0"}, "/var/run/dhcpcd.pid");
    qvxtest::Sleeper adsl({"/bin/sh", "/usr/sbin/adsl-connect"}, "/var/run/adsl.pid");
    qvxtest::Sleeper grep({"grep", "dhcpcd"}, "/var/run/grep.pid");
    // A zombie has no command line left.
    const pid_t kthreadd = fork();
    if (kthreadd == 0) {
        prctl(PR_SET_NAME, "kthreadd");
        _exit(0);
    }
    started_.push_back(kthreadd);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, kthreadd, &info, WEXITED | WNOWAIT), 0);
    const std::string listing =
        "  PID USER        VSZ STAT COMMAND\n"
        "  " +
        std::to_string(kthreadd) +
        " root            Z<  [kthreadd]\n"
        "  " +
        std::to_string(dhcpcd.pid()) +
        " admin      5400 S    /sbin/dhcpcd -D eth0\n"
        "  " +
        std::to_string(adsl.pid()) +
        " root       7321 R    /bin/sh /usr/sbin/adsl-connect\n"
        "  " +
        std::to_string(grep.pid()) + " root       2200 S    grep dhcpcd\n";
    SetToolAnswer("ps", listing);
    struct Case {
        std::string name;
        std::vector<int> pids;
    } cases[] = {
        {"/sbin/dhcpcd", {dhcpcd.pid()}},
        {"adsl-connect", {adsl.pid()}},
        {"kthreadd", {kthreadd}},
        {std::to_string(dhcpcd.pid()), {}},
        {"admin", {}},
        {"5400", {}},
        {"Z<", {}},
        {"R", {}},
        {"COMMAND", {}},
        {"PID", {}},
        {"dhcpcd", {dhcpcd.pid()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pids[4] = {};
        const int n = TLIBCPs(c.name.c_str(), pids, 4);
        ASSERT_EQ(n, static_cast<int>(c.pids.size()));
        EXPECT_EQ(std::vector<int>(pids, pids + n), c.pids);
        EXPECT_EQ(TLIBCProcIsAlive(c.name.c_str()), c.pids.empty() ? 0 : 1);
        EXPECT_EQ(TLIBCProcIsRunning(c.name.c_str()), c.pids.empty() ? 0 : 1);
    }
}

// Makes this process's command line start with title, written over its own
// arguments as a program that renames itself does; false when they are too
// short for it.
bool Retitle(const std::string& title)
{
    // The arguments' addresses are the 48th and 49th fields of its stat,
    // counted from the pid; the name in parentheses may hold blanks.
    const std::string stat = ApplianceTest::ReadFile("/proc/self/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<unsigned long long> field;
    for (std::string f; fields >> f;) {
        field.push_back(strtoull(f.c_str(), nullptr, 10));
    }
    if (field.size() < 47 || field[46] - field[45] < title.size() + 2) {
        return false;
    }
    memcpy(reinterpret_cast<char*>(static_cast<uintptr_t>(field[45])), title.c_str(), title.size() + 1);
    return true;
}

// A kill by name signals neither init nor the caller, though both carry the
// name in their command lines.
TEST_F(PsTest, KillByNameSparesInitAndTheCaller)
{
    // A word of init's own command line (the sim's init runs a script).
    std::vector<std::string> init;
    std::istringstream words(ReadFile("/proc/1/cmdline"));
    for (std::string w; std::getline(words, w, '\0');) {
        init.push_back(w);
    }
    ASSERT_GE(init.size(), 2u);
    const std::string name = init[1].substr(init[1].rfind('/') + 1);
    const std::string program = "/tmp/" + name;
    ASSERT_EQ(symlink("/bin/sleep", program.c_str()), 0);
    const pid_t daemon = Start(program.c_str());
    const int rc = InChild([&] {
        if (!Retitle(name)) {
            return 2;
        }
        return TLIBCProcKill(name.c_str(), 1) == 3 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0) << "128 + 9: the caller killed itself";
    if (rc == 0) {
        EXPECT_EQ(TermSignal(daemon), SIGKILL);  // the third process of the name
    }
}

// A listing is damaged (a line cut, or forged by a command line that holds
// a line end) or old (the pid taken again since): a listed pid whose process
// does not show the line's command is none, and a kill signals a pid only
// when its process, now, holds the name in its command line.
TEST_F(PsTest, KillByNameSignalsOnlyProcessesThatHoldTheName)
{
    pid_t other = Start();
    SetToolAnswer("ps", "  PID USER        VSZ STAT COMMAND\n  " + std::to_string(other) + " root 100 S qvxforged\n");
    EXPECT_EQ(TLIBCProcKill("qvxforged", 1), 0);
    EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0) << "a process that does not hold the name was signalled";
}

// A user's command line that holds a line end prints a line of its own
// making in the listing (the appliance's ps starts a new line there): a whole
// ps line that names any pid of root's under any command. A line counts only
// when its pid's own command line shows what the line shows; a daemon that a
// forged line names again is still one process.
TEST_F(PsTest, ALineAUsersCommandLinePrintsIsNoProcess)
{
    const pid_t daemon = Start();  // "/tmp/qvxdaemon 300", root's
    const std::string d = std::to_string(daemon), self = std::to_string(getpid());
    struct Case {
        const char* what;
        std::string forged;  // the line the user's title prints
        const char* name;
        std::vector<int> pids;
    } cases[] = {
        {"init as the resizer", "    1 root 1234 S    resize2fs -p /dev/md2", "resize2fs", {}},
        {"a daemon of another program as the resizer",
         "  " + d + " root 1234 S    resize2fs -p /dev/md2",
         "resize2fs",
         {}},
        {"the caller as the resizer", "  " + self + " root 1234 S    resize2fs -p /dev/md2", "resize2fs", {}},
        {"the daemon once more", "  " + d + " root 1234 S    /tmp/qvxdaemon 300", "qvxdaemon", {daemon}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvxtest::UserProcess user("x\n" + c.forged);
        ASSERT_NE(Run({"/bin/ps", "-Iwww"}).out.find("\n" + c.forged + " 600\n"), std::string::npos)
            << "the listing shows no forged line";
        int pids[4] = {};
        const int n = TLIBCPs(c.name, pids, 4);
        EXPECT_EQ(std::vector<int>(pids, pids + std::clamp(n, 0, 4)), c.pids);
        EXPECT_EQ(n, static_cast<int>(c.pids.size()));
        EXPECT_EQ(TLIBCProcIsAlive(c.name), c.pids.empty() ? 0 : 1);
        EXPECT_EQ(TLIBCProcIsRunning(c.name), c.pids.empty() ? 0 : 1);
    }
}
// The listing names processes, never threads, but a thread's id opens in
// /proc as well, with its process's command line and owner, and a signal to
// it reaches the whole process. A line a user prints, or a stale pid file,
// that names a thread of the caller is no second process: a lookup does
// not count it, and no kill or pid-file signal reaches the caller through it.
TEST_F(PsTest, AThreadOfTheCallerIsNoProcess)
{
    const int rc = InChild([] {
        // The user's line ends in " 600", the user's process's argument.
        if (!Retitle("qvxthreaded 600")) {
            return 2;
        }
        int tidPipe[2], done[2];
        if (pipe(tidPipe) != 0 || pipe(done) != 0) {
            return 2;
        }
        std::thread thread([&] {
            const pid_t tid = gettid();
            (void)!write(tidPipe[1], &tid, sizeof tid);
            char c;
            (void)!read(done[0], &c, 1);
        });
        pid_t tid = 0;
        (void)!read(tidPipe[0], &tid, sizeof tid);
        {
            qvxtest::UserProcess user("x\n  " + std::to_string(tid) + " root 1234 S    qvxthreaded");
            int pids[4] = {};
            const int n = TLIBCPs("qvxthreaded", pids, 4);
            EXPECT_EQ(std::vector<int>(pids, pids + std::clamp(n, 0, 4)), std::vector<int>{getpid()});
            EXPECT_EQ(TLIBCProcKill("qvxthreaded", 1), 1);  // the caller alone, spared
        }
        WriteFile("/var/run/qvxthreaded.pid", std::to_string(tid) + "\n");
        EXPECT_EQ(qvx::SignalPidFile("/var/run/qvxthreaded.pid", SIGTERM, {"qvxthreaded"}), qvx::PidSignal::kNotDaemon);
        EXPECT_EQ(TLIBCProcSignalByPidFile("/var/run/qvxthreaded.pid", SIGTERM), -1);
        close(done[1]);
        thread.join();
        return 0;
    });
    EXPECT_EQ(rc, 0) << "128 + 9 or 15: the caller was killed through its thread";
}

// The name is a fixed string: "." or "[a-z]" as a pattern would match every
// line, and a kill would signal every process.
TEST_F(PsTest, NamesAreFixedStringsNotPatterns)
{
    pid_t daemon = Start();
    int pids[4];
    for (const char* name : {"qvx.aemon", "qvx[d]aemon", "^.*qvxdaemon"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TLIBCPs(name, pids, 4), 0);
        EXPECT_EQ(TLIBCProcIsRunning(name), 0);
        EXPECT_EQ(TLIBCProcKill(name, 1), 0);
    }
    EXPECT_EQ(waitpid(daemon, nullptr, WNOHANG), 0) << "the daemon was signalled";

    // A listing without a dot in it: "." matches nothing at all.
    qvxtest::Sleeper dotless({"/usr/sbin/qvxdaemon", "-D"}, "/var/run/qvxdaemon.pid");
    SetToolAnswer("ps", "  PID USER        VSZ STAT COMMAND\n  " + std::to_string(dotless.pid()) +
                            " root       5400 S    /usr/sbin/qvxdaemon -D\n");
    EXPECT_EQ(TLIBCPs(".", pids, 4), 0);
    EXPECT_EQ(TLIBCProcIsRunning("."), 0);
    EXPECT_EQ(TLIBCProcKill(".", 1), 0);
    EXPECT_EQ(TLIBCPs("qvxdaemon -D", pids, 4), 1);
    EXPECT_EQ(pids[0], dotless.pid());
}

TEST_F(PsTest, KillTermsThenKillsWhatIsLeft)
{
    WriteFile("/tmp/qvxstubborn", "#!/bin/sh\ntrap '' TERM\n: >/tmp/qvxstubborn.ready\nwhile :; do sleep 0.05; done\n",
              0755);
    pid_t a = Start();
    pid_t b = Start();
    pid_t stubborn = Start("/tmp/qvxstubborn", "/tmp/qvxstubborn.ready");

    EXPECT_EQ(TLIBCProcKill("qvxdaemon", 0), 2);
    EXPECT_EQ(TermSignal(a), SIGTERM);
    EXPECT_EQ(TermSignal(b), SIGTERM);

    // It ignores SIGTERM: the second look finds it and sends SIGKILL.
    EXPECT_EQ(TLIBCProcKill("qvxstubborn", 0), 1);
    EXPECT_EQ(TermSignal(stubborn), SIGKILL);

    pid_t c = Start();
    EXPECT_EQ(TLIBCProcKill("qvxdaemon", 1), 1);
    EXPECT_EQ(TermSignal(c), SIGKILL);

    EXPECT_EQ(TLIBCProcKill("qvxnothing", 0), 0);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCProcKill(nullptr, 0), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

// ---- Pid files -----------------------------------------------------------------

TEST_F(ProcTest, PidFileRoundTripAndGarbage)
{
    ASSERT_EQ(TLIBCProcCreatePidFile("/tmp/qvx.pid"), 0);
    EXPECT_EQ(ReadFile("/tmp/qvx.pid"), std::to_string(getpid()) + "\n");
    EXPECT_EQ(TLIBCProcReadPidFile("/tmp/qvx.pid"), getpid());
    EXPECT_EQ(TLIBCProcIsAliveByPidFile("/tmp/qvx.pid"), 1);

    EXPECT_EQ(TLIBCProcCreatePidFile(nullptr), -1);
    EXPECT_EQ(TLIBCProcCreatePidFile("/no/such/dir/x.pid"), -1);
    // Written over only as root's own file: never through a link.
    WriteFile("/tmp/victim", "keep\n");
    ASSERT_EQ(symlink("/tmp/victim", "/tmp/link.pid"), 0);
    EXPECT_EQ(TLIBCProcCreatePidFile("/tmp/link.pid"), -1);
    EXPECT_EQ(ReadFile("/tmp/victim"), "keep\n");
    ASSERT_EQ(TLIBCProcCreatePidFile("/tmp/qvx.pid"), 0);  // over an older one
    EXPECT_EQ(ReadFile("/tmp/qvx.pid"), std::to_string(getpid()) + "\n");
    EXPECT_EQ(TLIBCProcReadPidFile(nullptr), -1);
    EXPECT_EQ(TLIBCProcReadPidFile("/tmp/missing.pid"), -1);

    // A pid of 0 or below must never reach kill(): 0 and -1 mean whole
    // process groups. Signal 0 shows it without harm: kill(0, 0) succeeds.
    // Only digits and a line end name a pid: a number with anything around
    // it is no pid either. A FIFO at the name is no pid file, and reading
    // it must not wait for a writer that never comes.
    struct Case {
        const char* content;  // nullptr: a FIFO
        int read;
    };
    const Case garbage[] = {{"abc\n", 0},   {"", 0},     {"0\n", 0},  {"-1\n", 0},  {"4294967295\n", 0},
                            {"12abc\n", 0}, {"+5\n", 0}, {" 7\n", 0}, {nullptr, -1}};
    for (const Case& g : garbage) {
        SCOPED_TRACE(g.content != nullptr ? g.content : "(FIFO)");
        unlink("/tmp/bad.pid");
        if (g.content != nullptr) {
            WriteFile("/tmp/bad.pid", g.content);
        } else {
            ASSERT_EQ(mkfifo("/tmp/bad.pid", 0644), 0);
        }
        EXPECT_EQ(TLIBCProcReadPidFile("/tmp/bad.pid"), g.read);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCProcSignalByPidFile("/tmp/bad.pid", 0), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
        EXPECT_EQ(TLIBCProcIsAliveByPidFile("/tmp/bad.pid"), 0);
    }
    EXPECT_EQ(TLIBCProcAliveByPid(0), 0);
    EXPECT_EQ(TLIBCProcAliveByPid(-1), 0);
    EXPECT_EQ(TLIBCProcAliveByPid(getpid()), 1);

    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCProcSignalByPidFile(nullptr, 0), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCProcSignalByPidFile("/tmp/qvx.pid", -1), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(ProcTest, SignalByPidFileSignalsTheProcessAndReportsAGoneOne)
{
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sleep", "sleep", "30", nullptr);
        _exit(127);
    }
    WriteFile("/tmp/sleeper.pid", std::to_string(pid) + "\n");
    EXPECT_EQ(TLIBCProcSignalByPidFile("/tmp/sleeper.pid", SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

    // Reaped: the pid names no process any more.
    EXPECT_EQ(TLIBCProcAliveByPid(pid), 0);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCProcSignalByPidFile("/tmp/sleeper.pid", SIGTERM), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_FILE_TIME);
    EXPECT_EQ(TLIBCProcIsAliveByPidFile("/tmp/sleeper.pid"), 0);

    // A stale pid file names the caller or init once the pid is reused:
    // neither gets the signal. Asking whether they live harms neither.
    for (pid_t named : {getpid(), 1}) {
        SCOPED_TRACE(named);
        WriteFile("/tmp/stale.pid", std::to_string(named) + "\n");
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCProcSignalByPidFile("/tmp/stale.pid", SIGHUP), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_FILE_TIME);
        EXPECT_EQ(TLIBCProcIsAliveByPidFile("/tmp/stale.pid"), 1);
    }
}

// Which processes count as a daemon's program: the name its command line
// starts with, or the kernel's name, which survives a rewritten command line
// but keeps only 15 bytes of the file name.
TEST_F(ProcTest, ProcessOfAProgramByCommandLineOrKernelName)
{
    qvxtest::Sleeper longName({"/usr/sbin/tenvsurveillanced", "-d"}, "/tmp/long.pid");
    qvxtest::Sleeper helper({"crond-helper"}, "/tmp/helper.pid");
    qvx::Child retitled;
    ASSERT_TRUE(retitled.Start(qvx::Command{"/bin/sleep", {"[worker: idle]", "600"}}));
    // Until its exec the child is still this program.
    const std::string comm = "/proc/" + std::to_string(retitled.pid()) + "/comm";
    for (auto t0 = Clock::now(); ReadFile(comm) != "sleep\n";) {
        ASSERT_LT(SecondsSince(t0), 10.0) << "no exec";
        usleep(1000);
    }
    struct Case {
        pid_t pid;
        std::initializer_list<std::string_view> programs;
        bool is;
    } cases[] = {
        {longName.pid(), {"tenvsurveillanced"}, true},
        {longName.pid(), {"tenvsurveillance"}, false},
        {helper.pid(), {"crond"}, false},
        {helper.pid(), {"crond", "crond-helper"}, true},
        {retitled.pid(), {"sleep"}, true},
        {retitled.pid(), {"worker"}, false},
        {getpid(), {"crond"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.programs.begin());
        EXPECT_EQ(qvx::ProcIsProgram(c.pid, c.programs), c.is);
    }
}

// A kill by whole name never signals the caller (nor init), whatever its
// command line is called: the updater may well share a daemon's name.
TEST_F(ProcTest, KillByWholeNameSparesTheCaller)
{
    std::string self = program_invocation_name;
    self = self.substr(self.rfind('/') + 1);
    ASSERT_EQ(qvx::ProcForEachNamed(self), 1);
    EXPECT_EQ(qvx::ProcKillNamed(self), 0);
    EXPECT_EQ(qvx::ProcForEachNamed(self), 1) << "still here";
}

// A user may start a process under any daemon's title, also through a
// program that sets its user to root: no lookup takes it for the daemon,
// none signals it, and a pid file naming it names no daemon. Only a caller
// that asks for anyone's process by name finds it.
TEST_F(ProcTest, UsersProcessesAreNoDaemonsWhateverTheirTitle)
{
    qvxtest::UserProcess own("/sbin/qvxdaemond");
    qvxtest::UserProcess setUserId("/sbin/qvxdaemond", true);
    int pids[4] = {};
    EXPECT_EQ(TLIBCPs("/sbin/qvxdaemond", pids, 4), 0);
    EXPECT_EQ(TLIBCProcIsAlive("/sbin/qvxdaemond"), 0);
    EXPECT_EQ(TLIBCProcIsRunning("qvxdaemond"), 0);
    EXPECT_EQ(qvx::ProcForEachNamed("qvxdaemond"), 0);
    EXPECT_EQ(qvx::ProcForEachNamed("qvxdaemond", {}, qvx::ProcOwners::kAnyone), 2);
    std::string listing = "  PID USER        VSZ STAT COMMAND\n";
    for (pid_t pid : {own.pid(), setUserId.pid()}) {
        SCOPED_TRACE(pid == own.pid() ? "the user's own" : "root its effective user");
        EXPECT_FALSE(qvx::ProcIsProgram(pid, {"qvxdaemond"}));
        WriteFile("/var/run/qvxdaemond.pid", std::to_string(pid) + "\n");
        EXPECT_EQ(qvx::SignalPidFile("/var/run/qvxdaemond.pid", SIGTERM, {"qvxdaemond"}), qvx::PidSignal::kNotDaemon);
        EXPECT_EQ(TLIBCProcIsAliveByPidFile("/var/run/qvxdaemond.pid"), 0);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCProcSignalByPidFile("/var/run/qvxdaemond.pid", SIGTERM), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_FILE_TIME);
        listing += "  " + std::to_string(pid) + " root 100 S /sbin/qvxdaemond 600\n";
    }
    EXPECT_NE(SyslogText().find("a process of another user"), std::string::npos);
    // A listing that names them as root's is no better than their owners.
    SetToolAnswer("ps", listing);
    EXPECT_EQ(TLIBCProcKill("qvxdaemond", 1), 0);
    EXPECT_EQ(qvx::ProcKillNamed("qvxdaemond"), 0);
    for (pid_t pid : {own.pid(), setUserId.pid()}) {
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "a user's process was signalled";
    }
}

// ---- Shell escaping --------------------------------------------------------------

TEST_F(ProcTest, ShellEscapeRoundTripsThroughTheShell)
{
    const char* inputs[] = {
        "a b",
        "it's \"quoted\"",
        "$(touch /tmp/pwned)",
        "`touch /tmp/pwned`",
        "; touch /tmp/pwned & | > < #",
        "line1\nline2\n",
        "\n",
        "tab\there",
        "back\\slash\\",
        "* ? [a] ~root $HOME ${x} !",
        "-n",
        "caf\xc3\xa9 \xe2\x82\xac \xe5\xad\x97",
        "",
    };
    for (const char* shell : {"/bin/sh", "/bin/bash"}) {
        for (const char* in : inputs) {
            SCOPED_TRACE(std::string(shell) + " [" + in + "]");
            char out[256];
            ASSERT_EQ(TLIBCProcShellEscape(in, out, sizeof(out)), 0);
            std::string cmd = std::string("printf '%s|' ") + out;
            auto r = Run({shell, "-c", cmd});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, std::string(in) + "|");
            EXPECT_FALSE(PathExists("/tmp/pwned"));
        }
    }
}

TEST_F(ProcTest, ShellEscapeStopsWhenItDoesNotFit)
{
    char out[16];
    EXPECT_EQ(TLIBCProcShellEscape("a b", out, 7), 0);
    EXPECT_STREQ(out, "\\a\\ \\b");
    EXPECT_EQ(TLIBCProcShellEscape("a b", out, 6), -1);
    EXPECT_STREQ(out, "\\a\\ ");  // whole escapes only
    EXPECT_EQ(TLIBCProcShellEscape("a\n", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "\\a'\n'");
    EXPECT_EQ(TLIBCProcShellEscape("", out, 1), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(TLIBCProcShellEscape(nullptr, out, sizeof(out)), -1);
    EXPECT_EQ(TLIBCProcShellEscape("a", nullptr, 4), -1);
}

TEST_F(ProcTest, SystemRunsThroughTheShell)
{
    EXPECT_EQ(TLIBCProcSystem(nullptr), 0);
    int st = TLIBCProcSystem("echo hi > /tmp/sys; exit 2");
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2);
    EXPECT_EQ(ReadFile("/tmp/sys"), "hi\n");
}

}  // namespace
