/*
 * Reads a full array record for /dev/mdN. The path's number is checked and stored first, then the
 * device is opened and Read fills the facts, sizes, members, rebuild state and status, in that
 * order. The unique_ptr owns the record until Read returns 1, so it is freed both on 0 and on
 * every error.
 */
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>

#include "core/err.h"
#include "md_request.h"
#include "qvx/raii.h"
#include "storage/err.h"
#include "storage/raid.h"
#include "storage_log.h"

namespace {

using InfoHolder = std::unique_ptr<RAID_INFO, decltype(&TENVRAIDInfoFree)>;

// Steps 2 to 8 on the open device: 1, 0 when the kernel has no such array,
// -1 on error.
int Read(int fd, RAID_INFO* info)
{
    MD_ARRAY_FACTS facts{};
    if (storage_md::ArrayFacts(fd, &facts) != 0) {
        if (errno == ENODEV) {
            return 0;
        }
        TENV_LOG_DEBUG("Failed to ioctl for raid status, errno=0X%X", TLIBCErrGet());
        return -1;
    }
    info->majorVersion = facts.majorVersion;
    info->minorVersion = facts.minorVersion;
    info->level = storage_md::LevelBit(facts.level);
    // An unknown level stays 0 and the read goes on; TENVRAIDDecideStatus then fails for it
    // further down.
    if (info->level == 0) {
        TENV_LOG_DEBUG("Not supported RAID level: %d", facts.level);
    }
    info->raidDisks = facts.raidDisks;
    info->activeDisks = facts.activeDisks;
    info->spareDisks = facts.spareDisks;

    if (storage_md::ArraySize(fd, &info->arraySize) != 0) {
        TLIBC_LOG_ERR("Failed to ioctl for raid size, errno=0X%X", TLIBCErrGet());
        return -1;
    }
    // The facts' size word holds KiB only while it fits 32 bits: beyond
    // that (and for new superblocks) the driver's sysfs value counts.
    uint64_t kib = 0;
    // Example: 0x80000000 bytes counts as small; 0x100000000 has a high word set and 0xFFFFFFFF
    // has an all-ones low word, so both of those take the sysfs value.
    bool small = (info->arraySize >> 32) == 0 && (info->arraySize & 0xFFFFFFFFu) != 0xFFFFFFFFu;
    // Major version 0 always uses facts.sizeKiB; SysComponentSizeKiB returns 0 on failure, so the
    // size can end up 0 without an error.
    if (facts.majorVersion == 0 || (small && facts.sizeKiB != 0)) {
        kib = static_cast<uint32_t>(facts.sizeKiB);
    } else {
        kib = storage_md::SysComponentSizeKiB(fd);
    }
    // RAID0 and linear arrays are recorded with a component size of 0.
    if (info->level == RAID_LEVEL_0 || info->level == RAID_LEVEL_LINEAR) {
        kib = 0;
    }
    // KiB to bytes, e.g. 1048576 KiB becomes 1073741824.
    info->componentSize = kib * 1024;

    // Members are read through the /dev/mdN path rebuilt from the number, not through szPath.
    if (TENVRAIDDiskListGet(info->szDevPath, &info->pDiskList) != 0) {
        TLIBC_LOG_ERR("Failed to get disk list for /dev/md%d, errno=0X%X", info->mdNum, TLIBCErrGet());
        return -1;
    }
    if (TENVRAIDRebuildStatusGet(fd, &info->sync) != 0) {
        return -1;
    }
    // RAID10 takes the kernel's own status word; the other levels decide status from their
    // members.
    if (info->level == RAID_LEVEL_10) {
        return storage_md::ArrayStatus(fd, &info->status) == 0 ? 1 : -1;
    }
    int status = 0;
    if (TENVRAIDDecideStatus(&facts, info->pDiskList, &status) != 0) {
        TLIBC_LOG_ERR("Failed to decide raid status for /dev/md%d, errno=0X%X", info->mdNum, TLIBCErrGet());
        return -1;
    }
    info->status = status;
    return 1;
}

}  // namespace

int TENVRAIDInfoGet(const char* szPath, RAID_INFO** ppInfo)
{
    if (szPath == nullptr || ppInfo == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    int md = 0;
    if (!storage_md::MdNumber(szPath, &md)) {
        TENV_LOG_DEBUG("invalide path %s, errno=%m", szPath);
        return TLIBC_ERR_SET(TENV_ERR_BAD_PATH), -1;
    }
    InfoHolder info(TENVRAIDInfoAlloc(), TENVRAIDInfoFree);
    if (!info) {
        TENV_LOG_DEBUG("Failed to calloc, errno=%m");
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    info->mdNum = md;
    snprintf(info->szDevPath, sizeof info->szDevPath, "/dev/md%d", md);
    qvx::Fd fd(open(szPath, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        TENV_LOG_DEBUG("Failed to open %s, errno=%m", szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    // Read returns 0 when the kernel has no such array; *ppInfo is set only on 1.
    int r = Read(fd.get(), info.get());
    if (r == 1) {
        *ppInfo = info.release();
    }
    return r;
}
