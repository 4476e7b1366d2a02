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
    if (kill(pid, SIGKILL) != 0) {
        TLIBC_LOG_ERR("failed to kill %d, errno=%m", pid);
        return -1;
    }
    return 0;
}
