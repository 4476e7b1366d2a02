#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "proc_child.h"
#include "qvx/proc_name.h"
#include "qvx/raii.h"

namespace {

// Enough of a command line for its name and the words that follow it.
constexpr size_t kCmdlineMax = 4096;

// A file of the process folder open at dirFd, its first max bytes.
std::string ReadProcFile(int dirFd, const char* name, size_t max)
{
    qvx::Fd fd(openat(dirFd, name, O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd) {
        return text;
    }
    char buf[4096];
    while (text.size() < max) {
        const ssize_t n = read(fd.get(), buf, std::min(sizeof(buf), max - text.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

// The first number of the "<key>" line of a "status" text ("\nUid:"), or -1.
long StatusNumber(const std::string& status, const char* key)
{
    const size_t at = status.find(key);
    if (at == std::string::npos) {
        return -1;
    }
    const char* p = status.c_str() + at + strlen(key);
    char* end = nullptr;
    const unsigned long n = strtoul(p, &end, 10);
    return end != p && n <= LONG_MAX ? static_cast<long>(n) : -1;
}

// Whether the real user of a "status" text is root: "Uid:" then the real,
// effective, saved and file-system uids.
bool RealUserIsRoot(const std::string& status) { return StatusNumber(status, "\nUid:") == 0; }

// What the process pid, of the /proc folder procFd/dir, shows of itself.
bool ReadSelf(int procFd, const char* dir, pid_t pid, size_t max, qvx::ProcSelf* self)
{
    // Every file through one descriptor of the folder: it stays the process
    // it was opened for, and once that one is gone (its pid perhaps taken
    // again) it reads nothing. The owner is read last: a process that drops
    // to a user's ids before it runs the user's command line is then seen
    // as the user's.
    qvx::Fd fd(openat(procFd, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return false;
    }
    std::string cmd = ReadProcFile(fd.get(), "cmdline", max);
    std::string comm = ReadProcFile(fd.get(), "comm", 64);
    const std::string status = ReadProcFile(fd.get(), "status", kCmdlineMax);
    // A thread's id opens as well, and reads as its process: it is none
    // (a signal to it would reach the whole process, the caller's own too).
    if (status.empty() || StatusNumber(status, "\nTgid:") != pid) {
        return false;  // gone, or a thread
    }
    if (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    while (!cmd.empty() && cmd.back() == '\0') {
        cmd.pop_back();
    }
    if (cmd.empty()) {
        cmd = comm.empty() ? comm : "[" + comm + "]";
    }
    for (char& c : cmd) {
        c = c == '\0' ? ' ' : c;
    }
    self->command = std::move(cmd);
    self->comm = std::move(comm);
    self->root = RealUserIsRoot(status);
    return true;
}

std::string_view NameOf(std::string_view cmd)
{
    std::string_view word = cmd.substr(0, cmd.find_first_of(" \t:"));
    // "[nfsd]" keeps its brackets; a path gives its last part.
    if (!word.starts_with('[')) {
        size_t slash = word.rfind('/');
        if (slash != std::string_view::npos) {
            word.remove_prefix(slash + 1);
        }
    }
    return word;
}

}  // namespace

namespace qvx {

bool ProcReadSelf(pid_t pid, ProcSelf* self, size_t max)
{
    return pid > 0 && ReadSelf(AT_FDCWD, ("/proc/" + std::to_string(pid)).c_str(), pid, max, self);
}

bool ProcRunsAsRoot(pid_t pid)
{
    if (pid <= 0) {
        return false;
    }
    const std::string status =
        ReadProcFile(AT_FDCWD, ("/proc/" + std::to_string(pid) + "/status").c_str(), kCmdlineMax);
    return StatusNumber(status, "\nTgid:") == pid && RealUserIsRoot(status);
}

bool ProcRootStart(pid_t pid, time_t* pStart)
{
    if (pid <= 0 || pStart == nullptr) {
        return false;
    }
    // One descriptor of the process's folder: once the process is gone
    // (its pid perhaps taken again) every read through it fails. The owner
    // is read last, as ReadSelf reads it.
    Fd fd(open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return false;
    }
    // "PID (COMM) STATE ...": the command may hold blanks and ')', so the
    // fields are counted after the last ')', from the state (field 3) to the
    // start time in clock ticks since boot (field 22).
    const std::string stat = ReadProcFile(fd.get(), "stat", 4096);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    const char* p = stat.c_str() + close + 1;
    for (int field = 3; field < 22 && *p != '\0'; ++field) {
        p += strspn(p, " ");
        p += strcspn(p, " ");
    }
    char* end = nullptr;
    const unsigned long long ticks = strtoull(p, &end, 10);
    const std::string status = ReadProcFile(fd.get(), "status", kCmdlineMax);
    if (end == p || StatusNumber(status, "\nTgid:") != pid || !RealUserIsRoot(status)) {
        return false;
    }
    // The boot time, in seconds of the real-time clock; /proc/stat's
    // interrupt line may be long on a machine of many interrupts.
    const std::string boot = ReadProcFile(AT_FDCWD, "/proc/stat", 1 << 20);
    const long btime = StatusNumber(boot, "\nbtime ");
    const long hz = sysconf(_SC_CLK_TCK);
    if (btime < 0 || hz <= 0) {
        return false;
    }
    *pStart = static_cast<time_t>(btime) + static_cast<time_t>(ticks / static_cast<unsigned long long>(hz));
    return true;
}

int ProcForEachNamed(std::string_view name, const std::function<void(pid_t, std::string_view)>& fn, ProcOwners owners)
{
    if (name.empty()) {
        return 0;
    }
    Dir proc(opendir("/proc"));
    if (!proc) {
        return -1;
    }
    int found = 0;
    while (const dirent* e = readdir(proc.get())) {
        char* end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        ProcSelf self;
        if (!ReadSelf(dirfd(proc.get()), e->d_name, static_cast<pid_t>(pid), kCmdlineMax, &self) ||
            NameOf(self.command) != name || (owners == ProcOwners::kRoot && !self.root)) {
            continue;
        }
        ++found;
        if (fn) {
            fn(static_cast<pid_t>(pid), self.command);
        }
    }
    return found;
}

int ProcKillNamed(std::string_view name)
{
    // Init and the caller are never the daemon a name stands for, whatever
    // their command lines are called.
    int found = 0;
    auto term = [&found](pid_t pid, std::string_view) {
        if (pid > 1 && pid != getpid()) {
            kill(pid, SIGTERM);
            ++found;
        }
    };
    if (ProcForEachNamed(name, term) < 0) {
        return -1;
    }
    if (found == 0) {
        return 0;
    }
    usleep(100000);
    auto kill9 = [](pid_t pid, std::string_view) {
        if (pid > 1 && pid != getpid()) {
            kill(pid, SIGKILL);
        }
    };
    if (ProcForEachNamed(name, kill9) < 0) {
        return -1;
    }
    return found;
}

bool ProcShowsName(const ProcSelf& self, std::string_view name)
{
    // Some builds of ps put the kernel name in front as "{comm}" when the
    // command line starts with another.
    return self.command.find(name) != std::string::npos ||
           (!self.comm.empty() && ("{" + self.comm + "}").find(name) != std::string::npos);
}

bool ProcIsProgram(pid_t pid, std::initializer_list<std::string_view> programs)
{
    // The kernel keeps 15 bytes of a program's file name.
    constexpr size_t kCommMax = 15;
    ProcSelf self;
    if (!ProcReadSelf(pid, &self, kCmdlineMax) || !self.root) {
        return false;
    }
    const std::string_view name = NameOf(self.command);
    for (std::string_view program : programs) {
        // A longer name is only known from the command line: its first 15
        // bytes may be another program's too.
        if (!program.empty() && (name == program || (program.size() <= kCommMax && self.comm == program))) {
            return true;
        }
    }
    return false;
}

PidSignal SignalPidFile(const char* path, int sig, std::initializer_list<std::string_view> programs)
{
    pid_t pid = 0;
    // Init is no daemon of a pid file, whatever the file says.
    if (ReadPidFile(path, &pid) != PidFileRead::kPid || pid == 1) {
        return PidSignal::kNoPid;
    }
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        return PidSignal::kNoPid;
    }
    if (pid == getpid() || !ProcIsProgram(pid, programs)) {
        std::string want;
        for (std::string_view program : programs) {
            want.append(want.empty() ? "" : " or ").append(program);
        }
        syslog(LOG_ERR, "%s:%d %s names pid %ld, %s, not %s: not signalled", __FILE_NAME__, __LINE__, path,
               static_cast<long>(pid),
               pid == getpid()        ? "this process"
               : !ProcRunsAsRoot(pid) ? "a process of another user"
                                      : "a process of another program",
               want.c_str());
        return PidSignal::kNotDaemon;
    }
    return kill(pid, sig) == 0 ? PidSignal::kSent : PidSignal::kFailed;
}

}  // namespace qvx
