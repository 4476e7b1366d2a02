// Writing and erasing the space block on a list of disks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/err.h"
#include "dev_open.h"
#include "qvx/io.h"
#include "qvx/raii.h"
#include "storage/disk.h"
#include "storage/space.h"
#include "storage/space_block.h"

namespace {

// "/sys/block/mdN" of every array numbered 101 and up. Those arrays carry
// no block of their own, and their members keep whatever block they have.
std::vector<std::string> HighArrays()
{
    std::vector<std::string> out;
    qvx::Dir dir(opendir("/sys/block"));
    if (!dir) {
        return out;
    }
    while (dirent* e = readdir(dir.get())) {
        if (strncmp(e->d_name, "md", 2) != 0 || e->d_name[2] < '0' || e->d_name[2] > '9') {
            continue;
        }
        char* end = nullptr;
        long n = strtol(e->d_name + 2, &end, 10);
        if (*end == '\0' && n >= 101) {
            out.push_back(std::string("/sys/block/") + e->d_name);
        }
    }
    return out;
}

bool IsHighArrayMember(const std::vector<std::string>& arrays, const char* szDisk)
{
    const char* name = strncmp(szDisk, "/dev/", 5) == 0 ? szDisk + 5 : szDisk;
    struct stat st;
    for (const std::string& md : arrays) {
        if (lstat((md + "/md/dev-" + name).c_str(), &st) == 0) {
            return true;
        }
    }
    return false;
}

enum class Step { kOk, kHead, kSpace, kLVM };

Step WriteFields(int fd, const TENV_BLOCK* b)
{
    if (SPACEIBlockStrWrite(fd, TENV_BLOCK_SIGNATURE, sizeof b->szSignature) != 0 ||
        SPACEIBlockIntWrite(fd, TENV_BLOCK_VERSION) != 0) {
        return Step::kHead;
    }
    if (SPACEIBlockIntWrite(fd, b->spaceType) != 0 ||
        SPACEIBlockStrWrite(fd, b->szReference, sizeof b->szReference) != 0 ||
        SPACEIBlockStrWrite(fd, b->szReuseSpaceId, sizeof b->szReuseSpaceId) != 0 ||
        SPACEIBlockStrWrite(fd, b->szDesc, sizeof b->szDesc) != 0 || SPACEIBlockIntWrite(fd, b->spare) != 0) {
        return Step::kSpace;
    }
    if (SPACEIBlockIntWrite(fd, b->hasLVM) != 0 || SPACEIBlockStrWrite(fd, b->szVGPath, sizeof b->szVGPath) != 0 ||
        SPACEIBlockStrWrite(fd, b->szVGUUID, sizeof b->szVGUUID) != 0 ||
        SPACEIBlockIntWrite(fd, b->designedPVCount) != 0) {
        return Step::kLVM;
    }
    int count = b->pRAIDNames->nItem;
    if (SPACEIBlockIntWrite(fd, count) != 0) {
        return Step::kLVM;
    }
    for (int i = 0; i < count; ++i) {
        if (SPACEIBlockStrWrite(fd, TLIBCSzListGet(b->pRAIDNames, i), TENV_BLOCK_NAME_SIZE) != 0) {
            return Step::kLVM;
        }
    }
    return Step::kOk;
}

// Which disks of a list a write acts on.
enum class Only {
    kAny,       // every disk: a new space's block goes on its fresh disks
    kBlock,     // a disk that carries a block
    kItsSpace,  // a disk whose block names the space
};

// Whether the block on the disk open at fd is one the write may act on;
// -1 when it cannot be read.
int MayWrite(int fd, const char* disk, Only only, const SPACE_INFO* pSpace, TENV_BLOCK* found)
{
    const int r = storage_space::DiskBlockRead(fd, disk, found);
    if (r < 0) {
        return -1;
    }
    if (r == 0) {
        TLIBC_LOG_ERR("space block of %s left as it is: it carries none", disk);
        return 0;
    }
    if (only == Only::kItsSpace && !storage_space::BlockNamesSpace(found, pSpace)) {
        TLIBC_LOG_ERR("space block of %s left as it is: it names %s, not space '%s'", disk, found->szReference,
                      pSpace->szPath);
        return 0;
    }
    return 1;
}

// Writes pBlock, or the block a disk carries after change, or erases the
// block when there is neither, on the disks of the list that only allows.
int WriteDisks(const TLIBSZLIST* pDisks, const TENV_BLOCK* pBlock, Only only, const SPACE_INFO* pSpace = nullptr,
               const storage_space::BlockChange& change = {})
{
    std::unique_ptr<TENV_BLOCK, decltype(&TENVSpaceBlockFree)> found(
        only == Only::kAny ? nullptr : TENVSpaceBlockAlloc(), TENVSpaceBlockFree);
    if (only != Only::kAny && !found) {
        TLIBC_LOG_ERR("Failed to alloc tenv block");
        return -1;
    }
    std::vector<std::string> highArrays = HighArrays();
    for (int i = 0; i < pDisks->nItem; ++i) {
        const char* entry = TLIBCSzListGet(pDisks, i);
        if (entry == nullptr) {
            TLIBC_LOG_ERR("BAD PARAMETERS");
            continue;
        }
        if (IsHighArrayMember(highArrays, entry)) {
            continue;
        }
        char disk[64];
        if (TENVDiskPartitionNumRemove(entry, disk, sizeof disk) != 0) {
            return -1;
        }
        DISK_PORT_TYPE port = TENVExternalDiskPortCheck(disk);
        if (port == DISK_PORT_NONE || port == DISK_PORT_BOOT) {
            TLIBC_LOG_ERR("bad paramters: disk path: %s", disk);
            return -1;
        }
        // The block is read through the descriptor it is written through:
        // what the check saw is what the write changes.
        qvx::Fd fd = storage_dev::OpenBlock(disk, only == Only::kAny ? O_WRONLY : O_RDWR);
        if (!fd) {
            TLIBC_LOG_ERR("Failed to open path: %s, errno=%m", disk);
            return -1;
        }
        const TENV_BLOCK* block = pBlock;
        if (only != Only::kAny) {
            const int may = MayWrite(fd.get(), disk, only, pSpace, found.get());
            if (may < 0) {
                TLIBC_LOG_ERR("failed to write tenvblock into %s", disk);
                return -1;
            }
            if (may == 0) {
                continue;
            }
            if (change) {
                change(found.get());
                block = found.get();
            }
        }
        if (lseek(fd.get(), TENV_BLOCK_OFFSET, SEEK_SET) < 0) {
            TLIBC_LOG_ERR("lseek failed: %s,  msg:%m", disk);
            return -1;
        }
        if (block == nullptr) {
            static const char zeros[TENV_BLOCK_V4_SIZE] = {};
            if (!qvx::WriteAll(fd.get(), zeros, sizeof zeros)) {
                TLIBC_LOG_ERR("failed to write tenvblock into %s", disk);
                return -1;
            }
        } else {
            switch (WriteFields(fd.get(), block)) {
            case Step::kOk:
                break;
            case Step::kHead:
                TLIBC_LOG_ERR("failed to write tenvblock into %s", disk);
                return -1;
            case Step::kSpace:
                TLIBC_LOG_ERR("failed to write space info into disk tenvblock");
                TLIBC_LOG_ERR("failed to write tenvblock into %s", disk);
                return -1;
            case Step::kLVM:
                TLIBC_LOG_ERR("failed to write LVM info into disk tenvblock");
                TLIBC_LOG_ERR("failed to write tenvblock into %s", disk);
                return -1;
            }
        }
        // The block is what rebuilds the map after a power cut: it is on
        // the disk before this counts as done.
        if (fsync(fd.get()) != 0 || fd.close() != 0) {
            TLIBC_LOG_ERR("failed to write tenvblock into %s", disk);
            return -1;
        }
    }
    return 0;
}

}  // namespace

int TENVSpaceDiskBlockSet(const TLIBSZLIST* pDisks, const TENV_BLOCK* pBlock)
{
    if (pDisks == nullptr || pBlock == nullptr) {
        TLIBC_LOG_ERR("BAD PARAMETERS");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // Checked before any disk is touched: a block that could not be read
    // back is never written.
    if (pBlock->pRAIDNames == nullptr || pBlock->pRAIDNames->nItem > TENV_BLOCK_MAX_NAMES) {
        TLIBC_LOG_ERR("bad paramters");
        return -1;
    }
    return WriteDisks(pDisks, pBlock, Only::kAny);
}

int TENVSpaceDiskBlockRemove(const TLIBSZLIST* pDisks)
{
    if (pDisks == nullptr) {
        TLIBC_LOG_ERR("Failed to clean tenv block");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (WriteDisks(pDisks, nullptr, Only::kBlock) != 0) {
        TLIBC_LOG_ERR("Failed to clean tenv block");
        return -1;
    }
    return 0;
}

namespace storage_space {

int SpaceDiskBlockChange(const TLIBSZLIST* pDisks, const SPACE_INFO* pSpace, const BlockChange& change)
{
    if (pDisks == nullptr || pSpace == nullptr) {
        TLIBC_LOG_ERR("BAD PARAMETERS");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    return WriteDisks(pDisks, nullptr, Only::kItsSpace, pSpace, change);
}

}  // namespace storage_space
