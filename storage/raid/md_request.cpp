/*
 * Wraps md ioctls: each request fills a byte buffer that is then decoded little-endian. A failed
 * request sets the library error, with ENODEV mapped to no volume, and still leaves errno as the
 * ioctl left it. LevelBit and MdNumber translate kernel level numbers and /dev/mdN paths.
 */
#include "md_request.h"

#include <cerrno>
#include <cstdio>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "core/err.h"
#include "qvx/le.h"
#include "storage/err.h"
#include "storage_log.h"

namespace storage_md {
namespace {

constexpr unsigned long kGetArrayInfo = 0x80480911UL;
constexpr unsigned long kArrayStatus = 0x80040961UL;
constexpr size_t kFactsSize = 72;

int Request(int fd, unsigned long request, void* out)
{
    if (ioctl(fd, request, out) == 0) {
        return 0;
    }
    // errno is saved before logging and restored afterwards, since logging may change it.
    int e = errno;
    if (e == ENODEV) {
        TLIBC_ERR_SET(TENV_ERR_NO_VOLUME);
    } else {
        TENV_LOG_DEBUG("Failed to ioctl for raid status, errno=%m");
        TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
    }
    errno = e;
    return -1;
}

}  // namespace

int ArrayFacts(int fd, MD_ARRAY_FACTS* facts)
{
    unsigned char b[kFactsSize] = {};
    if (Request(fd, kGetArrayInfo, b) != 0) {
        return -1;
    }
    // Each field is four little-endian bytes at a fixed offset of the 72-byte buffer, cast to a
    // signed 32-bit value.
    facts->majorVersion = static_cast<int32_t>(qvx::le::Get32(b + 0));
    facts->minorVersion = static_cast<int32_t>(qvx::le::Get32(b + 4));
    facts->level = static_cast<int32_t>(qvx::le::Get32(b + 16));
    facts->sizeKiB = static_cast<int32_t>(qvx::le::Get32(b + 20));
    facts->raidDisks = static_cast<int32_t>(qvx::le::Get32(b + 28));
    facts->activeDisks = static_cast<int32_t>(qvx::le::Get32(b + 48));
    facts->spareDisks = static_cast<int32_t>(qvx::le::Get32(b + 60));
    return 0;
}

int ArraySize(int fd, uint64_t* bytes)
{
    unsigned char b[8] = {};
    if (Request(fd, BLKGETSIZE64, b) != 0) {
        return -1;
    }
    *bytes = qvx::le::Get64(b);
    return 0;
}

int ArrayStatus(int fd, int32_t* status)
{
    unsigned char b[4] = {};
    if (Request(fd, kArrayStatus, b) != 0) {
        return -1;
    }
    auto word = static_cast<int32_t>(qvx::le::Get32(b));
    // Only 0, 1 and 2 map to a status; any other word is an error, and *status keeps its prior
    // value.
    if (word < 0 || word > 2) {
        TLIBC_LOG_ERR("unknown raid status, status=%d", word);
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
    }
    *status = word == 0 ? RAID_STATUS_NORMAL : word == 1 ? RAID_STATUS_DEGRADED : RAID_STATUS_CRASHED;
    return 0;
}

int32_t LevelBit(int32_t kernelLevel)
{
    switch (kernelLevel) {
    case 0:
        return RAID_LEVEL_0;
    case 1:
        return RAID_LEVEL_1;
    case 5:
        return RAID_LEVEL_5;
    case 6:
        return RAID_LEVEL_6;
    case 10:
        return RAID_LEVEL_10;
    case -1:
        return RAID_LEVEL_LINEAR;
    default:
        return 0;
    }
}

// Only the leading number counts: "/dev/md12" gives 12 and "/dev/md3p1" gives 3, while a null path
// or another prefix gives false.
bool MdNumber(const char* path, int* n) { return path != nullptr && sscanf(path, "/dev/md%d", n) == 1; }

}  // namespace storage_md
