// Writing and erasing the blocks of every disk of a space.
#include "core/err.h"
#include "qvx/raii.h"
#include "storage/space.h"
#include "storage/space_block.h"

namespace {

// The space's disks into a new list; false after logging why not.
bool SpaceDisks(const SPACE_INFO* pSpace, qvx::SzList* disks)
{
    if (!*disks) {
        TLIBC_LOG_ERR("Failed to alloc space disks, errno=0x%X", TLIBCErrGet());
        return false;
    }
    if (TENVSpaceDiskEnum(pSpace, disks->addr()) < 0) {
        TLIBC_LOG_ERR("Failed to enum disks of space '%s'", pSpace->szPath);
        return false;
    }
    return true;
}

}  // namespace

int TENVSpaceBlockSet(const SPACE_INFO* pSpace, const TENV_BLOCK* pBlock)
{
    if (pSpace == nullptr || pBlock == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    qvx::SzList disks(TENV_BLOCK_NAMES_INIT);
    if (!SpaceDisks(pSpace, &disks)) {
        return -1;
    }
    if (TENVSpaceDiskBlockSet(disks.get(), pBlock) != 0) {
        TLIBC_LOG_ERR("Failed to set disk block of space '%s'", pSpace->szPath);
        return -1;
    }
    return 0;
}

int TENVSpaceBlockRemove(const SPACE_INFO* pSpace)
{
    if (pSpace == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // Only a block that names the space is its own to erase: a record's
    // path may name a disk that carries another space's block now, or a
    // disk without any, whose bytes there are no space's.
    if (storage_space::SpaceBlockChange(pSpace, {}) != 0) {
        TLIBC_LOG_ERR("Failed to clean tenv block");
        TLIBC_LOG_ERR("Failed to remove tenv-block of space '%s'", pSpace->szPath);
        return -1;
    }
    return 0;
}

namespace storage_space {

int SpaceBlockChange(const SPACE_INFO* pSpace, const BlockChange& change)
{
    if (pSpace == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    qvx::SzList disks(TENV_BLOCK_NAMES_INIT);
    if (!SpaceDisks(pSpace, &disks)) {
        return -1;
    }
    return SpaceDiskBlockChange(disks.get(), pSpace, change);
}

}  // namespace storage_space
