// Reading the space block of one disk, in any of the four stored versions.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "core/err.h"
#include "dev_open.h"
#include "qvx/raii.h"
#include "storage/disk.h"
#include "storage/space_block.h"

namespace {

// Step names the group of fields whose read failed, so that DiskBlockRead can log which part of
// the block was bad; kOk means every field the version stores was read.
enum class Step { kOk, kSpace, kLVM, kNames };

// The fields after the version, in stored order (which is also table order
// for every version).
Step ReadFields(int fd, int version, TENV_BLOCK* b)
{
    // The space type and reference are stored by every version from 1 to 4.
    if (SPACEIBlockIntRead(fd, version, &b->spaceType, 4) != 0 ||
        SPACEIBlockStrRead(fd, b->szReference, sizeof b->szReference) != 0) {
        return Step::kSpace;
    }
    // Only version 4 stores the reuse space id and description; older versions leave these fields
    // as TENVSpaceBlockReset left them.
    if (version == 4 && (SPACEIBlockStrRead(fd, b->szReuseSpaceId, sizeof b->szReuseSpaceId) != 0 ||
                         SPACEIBlockStrRead(fd, b->szDesc, sizeof b->szDesc) != 0)) {
        return Step::kSpace;
    }
    // The spare field is stored from version 3 on.
    if (version >= 3 && SPACEIBlockIntRead(fd, version, &b->spare, 4) != 0) {
        return Step::kSpace;
    }
    // The LVM group of fields comes next in every version.
    if (SPACEIBlockIntRead(fd, version, &b->hasLVM, 4) != 0 ||
        SPACEIBlockStrRead(fd, b->szVGPath, sizeof b->szVGPath) != 0 ||
        SPACEIBlockStrRead(fd, b->szVGUUID, sizeof b->szVGUUID) != 0 ||
        SPACEIBlockIntRead(fd, version, &b->designedPVCount, 4) != 0) {
        return Step::kLVM;
    }
    // A version 1 block ends after the LVM fields: it has no RAID name list, and pRAIDNames stays
    // as reset.
    if (version == 1) {
        return Step::kOk;
    }
    int32_t count = 0;
    if (SPACEIBlockIntRead(fd, version, &count, 4) != 0) {
        return Step::kNames;
    }
    // More names than fit before the oldest layouts' first partition is no
    // block this system wrote.
    if (count < 0 || count > TENV_BLOCK_MAX_NAMES) {
        TLIBC_LOG_ERR("bad RAID Count %d in disk tenvblock", count);
        return Step::kNames;
    }
    // Each name takes a fixed TENV_BLOCK_NAME_SIZE bytes; a failed read or push stops the loop,
    // and names pushed before it stay in the list.
    for (int32_t i = 0; i < count; ++i) {
        char name[TENV_BLOCK_NAME_SIZE];
        if (SPACEIBlockStrRead(fd, name, sizeof name) != 0 || TLIBCSzListPush(&b->pRAIDNames, name) < 0) {
            return Step::kNames;
        }
    }
    return Step::kOk;
}

}  // namespace

namespace storage_space {

// Returns 1 for a block read in full, 0 when the disk carries none (wrong signature or version 0),
// and -1 on a read error or an unknown version; it seeks to the block itself, so the caller's file
// position does not matter.
int DiskBlockRead(int fd, const char* szDisk, TENV_BLOCK* pBlock)
{
    // Reset first so that fields a shorter version does not store keep their reset values.
    TENVSpaceBlockReset(pBlock);
    if (lseek(fd, TENV_BLOCK_OFFSET, SEEK_SET) < 0) {
        TLIBC_LOG_ERR("lseek failed: %s,  msg:%m", szDisk);
        return -1;
    }
    if (SPACEIBlockStrRead(fd, pBlock->szSignature, sizeof pBlock->szSignature) != 0) {
        TLIBC_LOG_ERR("failed to read tenvblock into %s", szDisk);
        return -1;
    }
    // A disk without the signature is not an error: it carries no block.
    if (strcmp(pBlock->szSignature, TENV_BLOCK_SIGNATURE) != 0) {
        return 0;
    }
    // The version alone decides nothing yet about its own byte order: it
    // follows the version-1 rule.
    if (SPACEIBlockIntRead(fd, 1, &pBlock->version, 4) != 0) {
        TLIBC_LOG_ERR("failed to read tenvblock into %s", szDisk);
        return -1;
    }
    // Version 0 also counts as no block, for example on a block erased to zeros.
    if (pBlock->version == 0) {
        return 0;
    }
    if (pBlock->version < 1 || pBlock->version > 4) {
        TLIBC_LOG_ERR("bad tenvblock version %d of %s", pBlock->version, szDisk);
        return -1;
    }
    switch (ReadFields(fd, pBlock->version, pBlock)) {
    case Step::kOk:
        return 1;
    case Step::kSpace:
        TLIBC_LOG_ERR("failed to read space info from disk tenvblock");
        break;
    case Step::kLVM:
        TLIBC_LOG_ERR("failed to read LVM info into disk tenvblock");
        break;
    case Step::kNames:
        TLIBC_LOG_ERR("failed to read RAID Count from disk tenvblock");
        break;
    }
    // Each failing step logs its own line first, then this common one.
    TLIBC_LOG_ERR("failed to read tenvblock into %s", szDisk);
    return -1;
}

}  // namespace storage_space

// Disks on the NONE or BOOT port are refused; a partition path is cut to its whole disk, and the
// block is read there.
int TENVSpaceDiskBlockGet(const char* szDisk, TENV_BLOCK* pBlock)
{
    if (szDisk == nullptr || pBlock == nullptr) {
        TLIBC_LOG_ERR("bad paramters: disk path: %s", szDisk != nullptr ? szDisk : "(null)");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    DISK_PORT_TYPE port = TENVExternalDiskPortCheck(szDisk);
    if (port == DISK_PORT_NONE || port == DISK_PORT_BOOT) {
        TLIBC_LOG_ERR("bad paramters: disk path: %s", szDisk);
        return -1;
    }
    // Reset before any check that can fail, so an early -1 still leaves the caller a reset block.
    TENVSpaceBlockReset(pBlock);
    char disk[64];
    if (TENVDiskPartitionNumRemove(szDisk, disk, sizeof disk) != 0) {
        return -1;
    }
    qvx::Fd fd = storage_dev::OpenBlock(disk, O_RDONLY);
    if (!fd) {
        TLIBC_LOG_ERR("Failed to open path: %s, errno=%m", disk);
        return -1;
    }
    return storage_space::DiskBlockRead(fd.get(), disk, pBlock);
}
