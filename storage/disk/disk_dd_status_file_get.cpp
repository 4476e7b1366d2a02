#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include "qvx/io.h"
#include "qvx/proc_name.h"
#include "qvx/raii.h"
#include "disk_dd_job.h"
#include "root_file.h"
#include "storage_log.h"

namespace {

// The disk name as a literal part of a glob pattern.
std::string GlobLiteral(const char* name)
{
    std::string out;
    for (const char* p = name; *p != '\0'; ++p) {
        if (strchr("*?[]\\", *p) != nullptr) {
            out += '\\';
        }
        out += *p;
    }
    return out;
}

// The pid after the name's last ".", or 0 for a name that carries none a
// signal may go to: only decimal digits count, and neither init, nor the
// whole process group (0), nor the caller itself.
pid_t PidOf(const char* file)
{
    const char* dot = strrchr(file, '.');
    if (dot == nullptr || dot[1] == '\0' || strlen(dot + 1) > 9) {
        return 0;
    }
    for (const char* p = dot + 1; *p != '\0'; ++p) {
        if (!isdigit(static_cast<unsigned char>(*p))) {
            return 0;
        }
    }
    long pid = strtol(dot + 1, nullptr, 10);
    if (pid <= 1 || pid == getpid()) {
        return 0;
    }
    return static_cast<pid_t>(pid);
}

// Whether dev is "/dev/<disk>" or a partition of it: digits after a name
// that ends in a letter ("sdc1"), "p" and digits after one that ends in a
// digit ("md2p1"); "/dev/sdcd" and "/dev/md21" are other disks.
bool IsDiskOrPartition(std::string_view dev, std::string_view disk)
{
    constexpr std::string_view kDev = "/dev/";
    if (!dev.starts_with(kDev) || dev.substr(kDev.size(), disk.size()) != disk) {
        return false;
    }
    std::string_view rest = dev.substr(kDev.size() + disk.size());
    if (rest.empty()) {
        return true;
    }
    if (isdigit(static_cast<unsigned char>(disk.back())) != 0) {
        if (rest.front() != 'p') {
            return false;
        }
        rest.remove_prefix(1);
    }
    return !rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether the command line of pid has an "if=" or "of=" operand naming the
// disk or one of its partitions.
bool CopiesDisk(pid_t pid, std::string_view disk)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
    qvx::Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return false;
    }
    // dd's operands are short; a longer line is read as far as this goes.
    char buf[4096];
    const size_t n = qvx::ReadFull(fd.get(), buf, sizeof buf);
    std::string_view args(buf, n);
    while (!args.empty()) {
        const size_t end = args.find('\0');
        const std::string_view arg = args.substr(0, end);
        if ((arg.starts_with("if=") || arg.starts_with("of=")) && IsDiskOrPartition(arg.substr(3), disk)) {
            return true;
        }
        if (end == std::string_view::npos) {
            break;
        }
        args.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

namespace storage_disk {

std::string_view DiskNameOf(const char* szDevPath)
{
    const char* slash = strrchr(szDevPath, '/');
    return slash != nullptr ? slash + 1 : szDevPath;
}

bool IsRootDdOf(pid_t pid, std::string_view disk)
{
    return !disk.empty() && qvx::ProcIsProgram(pid, {"dd"}) && CopiesDisk(pid, disk);
}

int DiskIDdStatusFileGet(const char* szDevPath, std::string* pFile, pid_t* pPid)
{
    const std::string disk(DiskNameOf(szDevPath));
    if (disk.empty()) {
        return 0;  // no disk name: no job of a disk, whatever files say
    }
    std::string pattern = "/tmp/tenvdd." + GlobLiteral(disk.c_str()) + ".*";
    glob_t g{};
    int rc = glob(pattern.c_str(), 0, nullptr, &g);
    if (rc != 0) {
        if (rc != GLOB_NOMATCH) {
            TENV_LOG_DEBUG("glob %s failed: %d", pattern.c_str(), rc);
        }
        globfree(&g);
        return 0;
    }
    int found = 0;
    for (size_t i = 0; i < g.gl_pathc; ++i) {
        const char* file = g.gl_pathv[i];
        pid_t pid = PidOf(file);
        // Another user may write a file of this name too, with numbers and
        // a pid of their choosing: only root's own counts.
        if (pid == 0 || !storage_file::IsRootsFile(file)) {
            continue;
        }
        // The file outlives a job that was killed, and its pid may be another
        // program's by now, or another disk's copy: only a live copy of this
        // disk run by root is the job, and a file naming anything else is a
        // dead job's.
        if (IsRootDdOf(pid, disk)) {
            *pFile = file;
            *pPid = pid;
            found = 1;
            break;
        }
        if (unlink(file) != 0) {
            TENV_LOG_DEBUG("Failed to remove %s, errno=%m", file);
        }
    }
    globfree(&g);
    return found;
}

}  // namespace storage_disk
