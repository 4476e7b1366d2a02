#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "proc_child.h"
#include "qvx/proc_name.h"
#include "qvx/raii.h"

namespace {

// Enough of a command line for its name and the words that follow it.
constexpr size_t kCmdlineMax = 4096;

std::string ReadSmall(int dirFd, const char* name)
{
    qvx::Fd fd(openat(dirFd, name, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return {};
    }
    std::string text(kCmdlineMax, '\0');
    ssize_t n = read(fd.get(), text.data(), text.size());
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

// The command line with NULs as blanks, or "[comm]" without one.
std::string CommandLine(int procFd, const char* pid)
{
    std::string dir = std::string(pid) + "/";
    std::string cmd = ReadSmall(procFd, (dir + "cmdline").c_str());
    while (!cmd.empty() && cmd.back() == '\0') {
        cmd.pop_back();
    }
    if (cmd.empty()) {
        std::string comm = ReadSmall(procFd, (dir + "comm").c_str());
        if (!comm.empty() && comm.back() == '\n') {
            comm.pop_back();
        }
        return comm.empty() ? comm : "[" + comm + "]";
    }
    for (char& c : cmd) {
        c = c == '\0' ? ' ' : c;
    }
    return cmd;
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

bool ProcRunsAsRoot(pid_t pid)
{
    if (pid <= 0) {
        return false;
    }
    const std::string status = ReadSmall(AT_FDCWD, ("/proc/" + std::to_string(pid) + "/status").c_str());
    // "Uid:" then the real, effective, saved and file-system uids.
    const size_t at = status.find("\nUid:");
    if (at == std::string::npos) {
        return false;
    }
    const char* p = status.c_str() + at + 5;
    char* end = nullptr;
    const unsigned long real = strtoul(p, &end, 10);
    return end != p && real == 0;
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
        std::string cmd = CommandLine(dirfd(proc.get()), e->d_name);
        if (NameOf(cmd) != name || (owners == ProcOwners::kRoot && !ProcRunsAsRoot(static_cast<pid_t>(pid)))) {
            continue;
        }
        ++found;
        if (fn) {
            fn(static_cast<pid_t>(pid), cmd);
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

bool ProcShowsName(pid_t pid, std::string_view name)
{
    const std::string dir = "/proc/" + std::to_string(pid);
    if (CommandLine(AT_FDCWD, dir.c_str()).find(name) != std::string::npos) {
        return true;
    }
    // Some builds of ps put the kernel name in front as "{comm}" when the
    // command line starts with another.
    std::string comm = ReadSmall(AT_FDCWD, (dir + "/comm").c_str());
    if (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    return !comm.empty() && ("{" + comm + "}").find(name) != std::string::npos;
}

bool ProcIsProgram(pid_t pid, std::initializer_list<std::string_view> programs)
{
    // The kernel keeps 15 bytes of a program's file name.
    constexpr size_t kCommMax = 15;
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string comm = ReadSmall(AT_FDCWD, (dir + "/comm").c_str());
    if (comm.empty()) {
        return false;  // gone
    }
    if (comm.back() == '\n') {
        comm.pop_back();
    }
    const std::string cmd = CommandLine(AT_FDCWD, dir.c_str());
    const std::string_view name = NameOf(cmd);
    if (!ProcRunsAsRoot(pid)) {
        return false;
    }
    for (std::string_view program : programs) {
        // A longer name is only known from the command line: its first 15
        // bytes may be another program's too.
        if (!program.empty() && (name == program || (program.size() <= kCommMax && comm == program))) {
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
