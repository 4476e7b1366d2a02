#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/err.h"
#include "disk_dd_job.h"
#include "qvx/raii.h"
#include "storage/disk.h"
#include "storage_log.h"

int TENVDiskDdStatusGet(const char* szDevPath, uint64_t* pCopiedMiB, uint64_t* pTotalMiB)
{
    if (szDevPath == nullptr || pCopiedMiB == nullptr || pTotalMiB == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    std::string file;
    pid_t pid = 0;
    if (storage_disk::DiskIDdStatusFileGet(szDevPath, &file, &pid) != 1) {
        return 0;
    }
    // A name in /tmp that anyone may plant: no link is followed, and only a
    // regular file is read.
    qvx::Fd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        TENV_LOG_DEBUG("Failed to open %s, errno=%m", file.c_str());
        return 0;
    }
    qvx::File fp(fdopen(fd.get(), "r"));
    if (!fp) {
        return 0;
    }
    fd.release();
    unsigned long long copied = 0;
    unsigned long long total = 0;
    if (fscanf(fp.get(), "%llu/%llu\n", &copied, &total) != 2) {
        TENV_LOG_DEBUG("Bad progress line in %s", file.c_str());
        return -1;
    }
    *pCopiedMiB = copied >> 20;
    *pTotalMiB = total >> 20;
    return 0;
}
