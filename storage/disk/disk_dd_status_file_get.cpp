#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <cstdlib>
#include <cstring>
#include <glob.h>
#include <unistd.h>

#include "qvx/line_reader.h"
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

// Whether the process runs as root, real and effective user alike (its
// "Uid:" line in /proc). Another user may run a program named dd too.
bool RunsAsRoot(pid_t pid)
{
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    qvx::File fp(fopen(status.c_str(), "re"));
    if (!fp) {
        return false;
    }
    qvx::LineReader lines(fp.get());
    std::string_view line;
    while (lines.Next(&line)) {
        unsigned long real = 1;
        unsigned long effective = 1;
        if (line.starts_with("Uid:")) {
            return sscanf(lines.line(), "Uid: %lu %lu", &real, &effective) == 2 && real == 0 && effective == 0;
        }
    }
    return false;
}

}  // namespace

namespace storage_disk {

bool IsRootDd(pid_t pid) { return qvx::ProcIsProgram(pid, {"dd"}) && RunsAsRoot(pid); }

int DiskIDdStatusFileGet(const char* szDevPath, std::string* pFile, pid_t* pPid)
{
    const char* slash = strrchr(szDevPath, '/');
    const char* disk = slash != nullptr ? slash + 1 : szDevPath;
    if (*disk == '\0') {
        return 0;  // no disk name: no job of a disk, whatever files say
    }
    std::string pattern = "/tmp/tenvdd." + GlobLiteral(disk) + ".*";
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
        // program's by now: only a live copy run by root is the job, and a
        // file naming anything else is a dead job's.
        if (IsRootDd(pid)) {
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
