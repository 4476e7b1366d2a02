#include <csignal>

#include "core/err.h"
#include "disk_dd_job.h"
#include "storage/disk.h"

int TENVDiskDdKill(const char* szDevPath)
{
    if (szDevPath == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    std::string file;
    pid_t pid = 0;
    if (storage_disk::DiskIDdStatusFileGet(szDevPath, &file, &pid) != 1) {
        return 0;
    }
    // The job may have ended since it was found, its pid another program's
    // by now: only the disk's copy itself is killed.
    if (!storage_disk::IsRootDdOf(pid, storage_disk::DiskNameOf(szDevPath))) {
        TLIBC_LOG_ERR("%s names pid %d, which is no dd: not killed", file.c_str(), pid);
        return 0;
    }
    if (kill(pid, SIGKILL) != 0) {
        TLIBC_LOG_ERR("failed to kill %d, errno=%m", pid);
        return -1;
    }
    return 0;
}
