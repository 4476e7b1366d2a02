/*
 * Implements the ApplianceTest helpers for tests run inside a simulated appliance whose state
 * lives under /.qvx-sim. SetUp first confirms the process is inside the sim, using its
 * environment, PID namespace and marker file, and then runs the sim's reset program. Fake tools
 * are driven through files: SetToolAnswer writes answer files under answers/<tool>, and the call
 * readers list calls/<tool> for numbered calls that have a .done file, then read their .args,
 * .argv or other records. Run spawns a program with piped standard streams and pumps all three
 * with poll. SyslogText first syncs with the sim's syslog daemon over /dev/log, and InChild forks
 * and carries the child's failed expectations back through a one-byte mark on a pipe.
 */
#include "appliance.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace qvxtest {

namespace {

// Root of the sim's state: the marker, env, reset, answers, calls and syslog files all live under
// it.
constexpr const char* kSimDir = "/.qvx-sim";
// The initial PID namespace always has this inode number; the sim's has another.
constexpr const char* kInitialPidNs = "pid:[4026531836]";

// For example, "/sbin/lvm" gives "lvm"; a name without a slash comes back unchanged.
std::string ToolName(const std::string& tool)
{
    size_t slash = tool.rfind('/');
    return slash == std::string::npos ? tool : tool.substr(slash + 1);
}

// When there is no newline, find gives npos and the whole text is returned.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Creates each ancestor folder in turn, skipping the root slash: for "/a/b/c" it makes "/a" and
// then "/a/b", but never "/a/b/c" itself. Folders that already exist are fine; any other mkdir
// error stops the loop with errno set.
bool MakeParents(const std::string& path)
{
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string dir = path.substr(0, pos);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

// Names in a folder that end in suffix, sorted, without the suffix.
std::vector<std::string> EntriesWithSuffix(const std::string& dir, const std::string& suffix)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return names;
    }
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // The length test is strictly greater, so a name that is only the suffix (".done") does
        // not yield an empty key. The names are then sorted as strings.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            names.push_back(name.substr(0, name.size() - suffix.size()));
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// The calls of a fake tool whose record is complete (sim/lib/fake.sh makes
// "<N>.done" after everything else of call N), oldest first.
std::vector<std::string> CompleteCalls(const std::string& dir) { return EntriesWithSuffix(dir, ".done"); }

// Waits until the syslog daemon has written every message sent before now.
void SyncSyslog()
{
    // Without /dev/log there is no daemon to wait for.
    if (access("/dev/log", F_OK) != 0) {
        return;
    }
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    sockaddr_un self{};
    self.sun_family = AF_UNIX;
    // An address of only the family autobinds a unique abstract name, so the
    // daemon can answer.
    if (bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(sa_family_t)) == 0) {
        // A wait of up to 5 seconds for the reply; a timeout shows as recv failing and becomes a
        // test failure.
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        sockaddr_un log{};
        log.sun_family = AF_UNIX;
        strcpy(log.sun_path, "/dev/log");
        static const char kSync[] = "\001qvx-sync";
        // The reply's content is never checked: its arrival alone is the signal. If the send
        // fails, there is no wait at all.
        if (sendto(fd, kSync, sizeof(kSync) - 1, 0, reinterpret_cast<sockaddr*>(&log), sizeof(log)) >= 0) {
            char reply[8];
            if (recv(fd, reply, sizeof(reply), 0) < 0) {
                ADD_FAILURE() << "the sim's syslog daemon did not answer";
            }
        }
    }
    close(fd);
}

// Returns the value from the first KEY=value line that matches. A missing file or key gives "", so
// an empty value and an absent one look the same.
std::string EnvFileValue(const std::string& key)
{
    std::string text = ApplianceTest::ReadFile(std::string(kSimDir) + "/env");
    std::string prefix = key + "=";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // A line shorter than the prefix compares unequal, so it simply does not match.
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return line.substr(prefix.size());
        }
        if (end == std::string::npos) {
            break;
        }
        pos = end + 1;
    }
    return "";
}

}  // namespace

void ApplianceTest::SetUp()
{
    // The check must come before the reset, which writes to appliance paths.
    RequireAppliance();
    ResetAppliance();
}

void ApplianceTest::RequireAppliance()
{
    const char* id = getenv("QVX_SIM_ID");
    char ns[64] = {};
    // readlink does not add a terminating NUL. ns starts zeroed and one byte is held back, so
    // strcmp always sees a terminated string.
    ssize_t n = readlink("/proc/self/ns/pid", ns, sizeof(ns) - 1);
    // All of these must hold: a non-empty sim ID, a PID namespace other than the initial one, and
    // a marker file whose first line equals the ID.
    bool inside = id != nullptr && *id != '\0' && n > 0 && strcmp(ns, kInitialPidNs) != 0 &&
                  FirstLine(ReadFile(std::string(kSimDir) + "/marker")) == id;
    if (!inside) {
        fprintf(stderr,
                "qvxtest: not inside the simulated appliance; run this test through "
                "sim/appliance (see sim/README.md). Stopping before it touches this machine.\n");
        fflush(stderr);
        // abort instead of a test failure, so no later test in this process runs outside the sim
        // either.
        abort();
    }
}

void ApplianceTest::ResetAppliance()
{
    // Sync first, so messages from the previous test reach the syslog file before the reset clears
    // it.
    SyncSyslog();
    RunResult r = Run({std::string(kSimDir) + "/reset"});
    ASSERT_EQ(r.exitCode, 0) << "resetting the appliance failed:\n" << r.out << r.err;
}

bool ApplianceTest::WriteFile(const std::string& path, const std::string& data, mode_t mode)
{
    if (!MakeParents(path)) {
        ADD_FAILURE() << "cannot make the folders of " << path << ": " << strerror(errno);
        return false;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        ADD_FAILURE() << "cannot write " << path << ": " << strerror(errno);
        return false;
    }
    // open applies mode only when it creates the file, and then masked by umask; fchmod sets the
    // exact mode on an existing file too.
    bool ok = fchmod(fd, mode) == 0;
    size_t done = 0;
    // Loops over short writes and retries on EINTR; a write that returns zero or less ends the
    // loop with ok false. A failed close also counts, since some write errors only show there.
    while (ok && done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    if (close(fd) != 0) {
        ok = false;
    }
    if (!ok) {
        ADD_FAILURE() << "writing " << path << " failed: " << strerror(errno);
    }
    return ok;
}

bool ApplianceTest::WriteFileWhole(const std::string& path, const std::string& data, mode_t mode)
{
    size_t slash = path.rfind('/');
    // For example, "/a/b" gives the temporary name "/a/.b.XXXXXX", and a bare "b" gives
    // "./.b.XXXXXX".
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A dot name: readers that list the folder for their records pass it by.
    std::string tmp = dir + "/." + name + ".XXXXXX";
    if (!MakeParents(path)) {
        ADD_FAILURE() << "cannot make the folders of " << path << ": " << strerror(errno);
        return false;
    }
    // mkostemp fills in the XXXXXX of tmp's own buffer, which is why tmp.data() is passed. The
    // descriptor is closed because WriteFile reopens the file by name.
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << "cannot write beside " << path << ": " << strerror(errno);
        return false;
    }
    close(fd);
    // rename within one folder swaps the file in as one step. On any failure, the temporary file
    // is removed.
    bool ok = WriteFile(tmp, data, mode) && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ADD_FAILURE() << "cannot replace " << path << ": " << strerror(errno);
        unlink(tmp.c_str());
    }
    return ok;
}

std::vector<std::string> ApplianceTest::RecordLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::string text = ReadFile(path);
    // Only lines ending in a newline are taken; any text after the last newline is dropped.
    for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
        lines.push_back(text.substr(pos, end - pos));
    }
    return lines;
}

std::string ApplianceTest::ReadFile(const std::string& path)
{
    std::string text;
    // A file that cannot be opened gives "", and a read error partway through returns what was
    // read so far.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

bool ApplianceTest::PathExists(const std::string& path)
{
    struct stat st;
    // lstat, so a dangling link still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::string ApplianceTest::PathId(const std::string& path)
{
    struct stat st;
    // stat follows links; the newline matches the form of the fakes' records.
    return stat(path.c_str(), &st) != 0 ? "-\n" : std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "\n";
}

void ApplianceTest::SetToolAnswer(const std::string& tool, const std::string& stdoutText, int exitStatus,
                                  const std::string& args)
{
    std::string dir = std::string(kSimDir) + "/answers/" + ToolName(tool) + "/";
    std::string key = "default";
    // With args, an answer with the same argument string is overwritten. Otherwise the new key is
    // one above the highest numbered key seen; for example, keys 1 and 3 give 4.
    if (!args.empty()) {
        int last = 0;
        key.clear();
        for (const std::string& k : EntriesWithSuffix(dir, ".args")) {
            if (ReadFile(dir + k + ".args") == args) {
                key = k;
                break;
            }
            last = std::max(last, atoi(k.c_str()));
        }
        if (key.empty()) {
            key = std::to_string(last + 1);
        }
    }
    // Fakes may be reading the answers meanwhile (a detached program's
    // calls): each file is replaced whole, and the argument string comes
    // last, since a fake matches on it.
    WriteFileWhole(dir + key + ".out", stdoutText);
    WriteFileWhole(dir + key + ".status", std::to_string(exitStatus) + "\n");
    if (!args.empty()) {
        WriteFileWhole(dir + key + ".args", args);
    }
}

std::vector<std::string> ApplianceTest::ToolCalls(const std::string& tool)
{
    std::string dir = std::string(kSimDir) + "/calls/" + ToolName(tool) + "/";
    std::vector<std::string> calls;
    // Calls without a .done file are still being written and are skipped.
    for (const std::string& n : CompleteCalls(dir)) {
        calls.push_back(ReadFile(dir + n + ".args"));
    }
    return calls;
}

std::vector<std::string> ApplianceTest::ToolCallOrder() { return RecordLines(std::string(kSimDir) + "/calls/order"); }

std::vector<std::string> ApplianceTest::WaitToolCalls(const std::string& tool, size_t n)
{
    // Generous: the wait ends as soon as the calls are there.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::string> calls = ToolCalls(tool);
    // Polls every 5 ms. On timeout it records a failure and returns the calls it has, which may be
    // fewer than n.
    while (calls.size() < n) {
        if (std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << tool << " got " << calls.size() << " calls, not " << n;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        calls = ToolCalls(tool);
    }
    return calls;
}

std::vector<std::vector<std::string>> ApplianceTest::ToolArgvs(const std::string& tool)
{
    std::string dir = std::string(kSimDir) + "/calls/" + ToolName(tool) + "/";
    std::vector<std::vector<std::string>> calls;
    for (const std::string& n : CompleteCalls(dir)) {
        std::string raw = ReadFile(dir + n + ".argv");
        std::vector<std::string> argv;
        // Arguments are separated by NUL bytes. A final NUL ends the last argument without adding
        // an empty one: "a\0b\0" gives {"a", "b"}, while "a\0\0" gives {"a", ""}.
        for (size_t pos = 0; pos < raw.size();) {
            size_t end = raw.find('\0', pos);
            if (end == std::string::npos) {
                end = raw.size();
            }
            argv.push_back(raw.substr(pos, end - pos));
            pos = end + 1;
        }
        calls.push_back(argv);
    }
    return calls;
}

std::vector<std::string> ApplianceTest::ToolInputs(const std::string& tool) { return ToolRecords(tool, "stdin"); }

std::vector<std::string> ApplianceTest::ToolRecords(const std::string& tool, const std::string& suffix)
{
    std::string dir = std::string(kSimDir) + "/calls/" + ToolName(tool) + "/";
    std::vector<std::string> records;
    for (const std::string& n : CompleteCalls(dir)) {
        records.push_back(ReadFile(dir + n + "." + suffix));
    }
    return records;
}

void ApplianceTest::RunChecked(const std::vector<std::string>& argv)
{
    RunResult r = Run(argv);
    if (r.exitCode != 0) {
        std::string line;
        for (const std::string& a : argv) {
            line += a + " ";
        }
        ADD_FAILURE() << line << "failed: " << r.err;
    }
}

std::string ApplianceTest::SyslogText()
{
    SyncSyslog();
    return ReadFile(std::string(kSimDir) + "/syslog");
}

size_t ApplianceTest::SyslogCount(const std::string& what)
{
    const std::string text = SyslogText();
    size_t n = 0;
    // Each search resumes one character past the last match, so overlapping matches count: "aa"
    // appears twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

RunResult ApplianceTest::Run(const std::vector<std::string>& argv, const std::string& stdinText,
                             const std::map<std::string, std::string>& env)
{
    RunResult result;
    if (argv.empty()) {
        ADD_FAILURE() << "Run: empty argument vector";
        return result;
    }
    // The child gets the current environment minus every variable named in env, followed by env's
    // pairs, so env overrides.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (env.count(entry.substr(0, entry.find('='))) == 0) {
            envStrings.push_back(entry);
        }
    }
    for (const auto& [key, value] : env) {
        envStrings.push_back(key + "=" + value);
    }
    // The exec interface wants char* arrays; argv and envStrings back these pointers and must
    // outlive the spawn.
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envStrings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    // O_CLOEXEC keeps the pipes out of the child, except for the copies dup2 puts on 0, 1 and 2,
    // which do not inherit the flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "Run: pipe: " << strerror(errno);
        return result;
    }
    // posix_spawn rather than fork: a sanitized test process is large, and
    // copying its page tables for every program it runs (each reset too)
    // costs more than the program.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    // posix_spawnp searches PATH when args[0] has no slash.
    int spawnError = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    if (spawnError == ENOEXEC) {
        // A script without "#!" runs with /bin/sh, as execvp runs it.
        std::vector<char*> shArgs{const_cast<char*>("/bin/sh")};
        shArgs.insert(shArgs.end(), args.begin(), args.end());
        spawnError = posix_spawn(&pid, "/bin/sh", &actions, nullptr, shArgs.data(), envp.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so its reads see end of file once the child and its
    // heirs close theirs.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (spawnError != 0) {
        // As a shell reports a program it cannot run.
        close(in[1]);
        close(out[0]);
        close(err[0]);
        result.err = std::string("cannot run ") + args[0] + ": " + strerror(spawnError) + "\n";
        // W_EXITCODE(127, 0) makes status read as a normal exit with code 127.
        result.status = W_EXITCODE(127, 0);
        result.exitCode = 127;
        return result;
    }

    // Feed stdin and drain both outputs together, so no pipe fills up.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    // SIGPIPE is ignored while feeding, so writing to a child that exits without reading gives
    // EPIPE instead of killing the test process; the old action is restored afterwards.
    sigaction(SIGPIPE, &ignore, &old);
    size_t fed = 0;
    int inFd = in[1];
    // Empty input is closed at once, so the child sees end of file. Otherwise the write end
    // becomes non-blocking, so a write never stalls the loop.
    if (stdinText.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    int outFds[2] = {out[0], err[0]};
    std::string* sinks[2] = {&result.out, &result.err};
    while (inFd >= 0 || outFds[0] >= 0 || outFds[1] >= 0) {
        pollfd p[3];
        int count = 0;
        // A closed descriptor stays in the array as -1, which poll ignores, so p[0] is always
        // stdin, p[1] stdout and p[2] stderr.
        for (int fd : {inFd, outFds[0], outFds[1]}) {
            p[count++] = pollfd{fd, static_cast<short>(fd == inFd ? POLLOUT : POLLIN), 0};
        }
        if (poll(p, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (inFd >= 0 && p[0].revents != 0) {
            ssize_t n = write(inFd, stdinText.data() + fed, stdinText.size() - fed);
            if (n > 0) {
                fed += static_cast<size_t>(n);
            }
            // Feeding stops at the end of the text or on a hard error such as EPIPE; EAGAIN just
            // waits for the next poll.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == stdinText.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        for (int i = 0; i < 2; ++i) {
            if (outFds[i] >= 0 && p[i + 1].revents != 0) {
                char buf[65536];
                ssize_t n = read(outFds[i], buf, sizeof(buf));
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    close(outFds[i]);
                    outFds[i] = -1;
                }
            }
        }
    }
    sigaction(SIGPIPE, &old, nullptr);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = status;
    // A child killed by a signal leaves exitCode at -1 and sets signal instead.
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

void ExitWithFailuresMarked(const std::function<int()>& fn, int markFd)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const ::testing::TestResult* result = info != nullptr ? info->result() : nullptr;
    // Counts the test parts recorded so far, so only failures added during fn are examined.
    int before = result != nullptr ? result->total_part_count() : 0;
    int rc = 1;
    try {
        rc = fn();
    } catch (...) {
        ADD_FAILURE() << "the child's function threw an exception";
    }
    bool failed = false;
    for (int i = before; result != nullptr && i < result->total_part_count(); ++i) {
        failed = failed || result->GetTestPartResult(i).failed();
    }
    if (failed) {
        (void)!write(markFd, "F", 1);
    }
    // The child's failures were printed as they happened; its gtest state
    // and static destructors die with it.
    fflush(nullptr);
    // _exit skips atexit handlers and static destructors. Only the low 8 bits survive as the exit
    // code: 256 becomes 0.
    _exit(rc & 0xff);
}

void TakeChildFailures(int markFd)
{
    char f = 0;
    // read returns 0, with no mark, once every write end is closed, which is why this runs only
    // after the child is reaped.
    const bool childFailed = read(markFd, &f, 1) == 1;
    close(markFd);
    if (childFailed) {
        ADD_FAILURE() << "expectations failed in the child process (see above)";
    }
}

int ApplianceTest::InChild(const std::function<int()>& fn)
{
    int flag[2];
    if (pipe2(flag, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "InChild: pipe: " << strerror(errno);
        return -1;
    }
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "InChild: fork: " << strerror(errno);
        return -1;
    }
    if (pid == 0) {
        close(flag[0]);
        ExitWithFailuresMarked(fn, flag[1]);
    }
    // The parent drops its write end, or the read in TakeChildFailures could never see end of
    // file.
    close(flag[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    TakeChildFailures(flag[0]);
    if (WIFSIGNALED(status)) {
        // The same form a shell uses: a child killed by signal 9 gives 137.
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

int ApplianceTest::AsUser(uid_t uid, const std::function<int()>& fn)
{
    return InChild([&] {
        // Groups and gid are changed before uid, because a process that has switched to a non-root
        // uid can usually no longer change them. The gid takes the same number as the uid.
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
            return 99;
        }
        return fn();
    });
}

std::string ApplianceTest::Profile()
{
    const char* p = getenv("QVX_PROFILE");
    // A set, non-empty environment variable wins; otherwise the value comes from the sim's env
    // file.
    return p != nullptr && *p != '\0' ? p : EnvFileValue("QVX_PROFILE");
}

bool ApplianceTest::Installer()
{
    const char* p = getenv("QVX_INSTALLER");
    // Only the exact value "1" counts as true.
    return (p != nullptr && *p != '\0' ? std::string(p) : EnvFileValue("QVX_INSTALLER")) == "1";
}

std::string ApplianceTest::SourceDir()
{
#ifdef QVX_SOURCE_DIR
    // A build-time define takes precedence over the environment.
    return QVX_SOURCE_DIR;
#else
    const char* p = getenv("QVX_SOURCE_DIR");
    return p != nullptr ? p : "";
#endif
}

std::string ApplianceTest::BinaryDir()
{
#ifdef QVX_BINARY_DIR
    return QVX_BINARY_DIR;
#else
    // The environment name here is QVX_BUILD_DIR, not QVX_BINARY_DIR.
    const char* p = getenv("QVX_BUILD_DIR");
    return p != nullptr ? p : "";
#endif
}

}  // namespace qvxtest
