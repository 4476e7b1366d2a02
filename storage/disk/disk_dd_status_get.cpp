/*
 * Reports the progress of a disk's copy job in MiB. The job's progress file is found through
 * DiskIDdStatusFileGet, read as one "copied/total" line of byte counts, and both counts are
 * shifted down by 20 bits.
 */
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "core/err.h"
#include "disk_dd_job.h"
#include "qvx/raii.h"
#include "root_file.h"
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
    // When no job runs, or the search fails, this returns 0 and leaves *pCopiedMiB and *pTotalMiB
    // as the caller set them.
    if (storage_disk::DiskIDdStatusFileGet(szDevPath, &file, &pid) != 1) {
        return 0;
    }
    // A name in /tmp that anyone may plant: no link is followed, and only
    // root's own regular file is read.
    qvx::File fp = storage_file::OpenForReading(file.c_str());
    if (!fp) {
        TENV_LOG_DEBUG("Failed to open %s, errno=%m", file.c_str());
        return 0;
    }
    unsigned long long copied = 0;
    unsigned long long total = 0;
    // Both numbers must parse. A damaged line returns -1, while a file that cannot be opened
    // returns 0.
    if (fscanf(fp.get(), "%llu/%llu\n", &copied, &total) != 2) {
        TENV_LOG_DEBUG("Bad progress line in %s", file.c_str());
        return -1;
    }
    *pCopiedMiB = copied >> 20;
    *pTotalMiB = total >> 20;
    // Each count is shifted down by 20 bits, so 3221225472 bytes reports as 3072 MiB.
    return 0;
}
