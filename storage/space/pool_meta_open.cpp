/*
 * Opens a volume group's pool metadata area as a block device and checks its header's magic and
 * version. On success, pOp holds the open descriptor and header, and pOps gets the version-1
 * operation table. The caller then owns pOp->fd and must close it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "dev_open.h"
#include "storage/pool_meta.h"

int TENVSpacePoolMetaOpen(const char* szVGPath, int mode, SPACE_POOL_META_OP* pOp, SpacePoolMetaOps* pOps)
{
    // Set before any check, so pOp->fd is -1 on every failure when pOp is given.
    if (pOp != nullptr) {
        pOp->fd = -1;
    }
    if (szVGPath == nullptr || pOp == nullptr || pOps == nullptr ||
        (mode != SPACE_POOL_META_RDONLY && mode != SPACE_POOL_META_RDWR)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    int n = snprintf(pOp->szPath, sizeof pOp->szPath, "%s/%s", szVGPath, SPACE_POOL_META_AREA_NAME);
    // A path that would be cut short is refused rather than opened.
    if (n < 0 || static_cast<size_t>(n) >= sizeof pOp->szPath) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // The area is a logical volume (its node a link); a pool path from a
    // request may lead anywhere, and a FIFO or a character device there is
    // never opened.
    pOp->fd = storage_dev::OpenBlock(pOp->szPath, mode == SPACE_POOL_META_RDWR ? O_RDWR : O_RDONLY,
                                     storage_dev::Also::kLinkAndImage)
                  .release();
    // release() has handed the descriptor to pOp; on success nothing here closes it.
    if (pOp->fd < 0) {
        TLIBC_LOG_ERR("Failed to open path: %s, errno=%m", pOp->szPath);
        return -1;
    }
    bool failed = true;
    if (TENVSpacePoolMetaHeaderRead(pOp->fd, &pOp->header) != 0) {
        TLIBC_LOG_ERR("failed to ReadHeader of pool meta operators");
    } else if (strcmp(pOp->header.szMagic, SPACE_POOL_META_MAGIC) != 0) {
        TLIBC_LOG_ERR("bad magic number: %s", pOp->header.szMagic);
    } else if (pOp->header.version != SPACE_POOL_META_VERSION) {
        TLIBC_LOG_ERR("failed to init pool meta operators, version: %u", pOp->header.version);
    } else {
        failed = false;
    }
    // A bad header closes the descriptor here and resets it, so a failure leaves the caller
    // nothing to close.
    if (failed) {
        close(pOp->fd);
        pOp->fd = -1;
        return -1;
    }
    *pOps = gSpacePoolMetaOpsV1;
    return 0;
}
