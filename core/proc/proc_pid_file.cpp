#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/err.h"
#include "core/proc.h"
#include "proc_child.h"
#include "qvx/io.h"
#include "qvx/open_regular.h"
#include "qvx/proc_name.h"
#include "qvx/raii.h"

int TLIBCProcCreatePidFile(const char* path)
{
    if (path == nullptr) {
        return -1;
    }
    // Written over only once taken as root's own file: never through a link,
    // never another's.
    qvx::Fd fd;
    if (qvx::OpenOrMakeRegular(path, O_WRONLY, 0644, qvx::Trust::kRootOnly, &fd) != qvx::Opened::kOk ||
        ftruncate(fd.get(), 0) != 0) {
        return -1;
    }
    const std::string text = std::to_string(static_cast<unsigned>(getpid())) + "\n";
    return qvx::WriteAll(fd.get(), text.data(), text.size()) && fd.close() == 0 ? 0 : -1;
}

namespace qvx {

PidFileRead ReadPidFile(const char* path, pid_t* pid)
{
    if (path == nullptr) {
        return PidFileRead::kUnreadable;
    }
    Fd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return PidFileRead::kUnreadable;
    }
    char buf[32] = {};
    if (read(fd.get(), buf, sizeof(buf) - 1) <= 0) {
        return PidFileRead::kNoPid;
    }
    char* end = nullptr;
    const long value = buf[0] >= '0' && buf[0] <= '9' ? strtol(buf, &end, 10) : 0;
    if (end == nullptr || (*end != '\0' && *end != '\n' && *end != '\r') || value < 1 || value > INT32_MAX) {
        return PidFileRead::kNoPid;
    }
    *pid = static_cast<pid_t>(value);
    return PidFileRead::kPid;
}

}  // namespace qvx

int TLIBCProcReadPidFile(const char* path)
{
    pid_t pid = 0;
    switch (qvx::ReadPidFile(path, &pid)) {
    case qvx::PidFileRead::kPid:
        return static_cast<int>(pid);
    case qvx::PidFileRead::kNoPid:
        return 0;
    case qvx::PidFileRead::kUnreadable:
        break;
    }
    return -1;
}

int TLIBCProcSignalByPidFile(const char* path, int signal)
{
    if (path == nullptr || signal < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    int pid = TLIBCProcReadPidFile(path);
    if (pid <= 0) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    // Whose daemon the file names is not known here: at least neither init
    // nor the caller, which a stale pid file names once its pid is reused,
    // gets the signal. Signal 0 harms neither and only asks.
    if (signal != 0 && (pid == 1 || pid == getpid())) {
        TLIBC_LOG_ERR("%s names pid %d, %s: not signalled", path, pid, pid == 1 ? "init" : "this process");
        TLIBC_ERR_SET(TLIBC_ERR_FILE_TIME);
        return -1;
    }
    // A daemon is root's: a user's process at a reused pid is no daemon,
    // and neither lives nor gets the signal as one.
    if (kill(pid, 0) == 0 && !qvx::ProcRunsAsRoot(pid)) {
        TLIBC_LOG_ERR("%s names pid %d, a process of another user: not signalled", path, pid);
        TLIBC_ERR_SET(TLIBC_ERR_FILE_TIME);
        return -1;
    }
    if (kill(pid, signal) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_FILE_TIME);
        return -1;
    }
    return 0;
}

int TLIBCProcIsAliveByPidFile(const char* path) { return TLIBCProcSignalByPidFile(path, 0) == 0 ? 1 : 0; }
