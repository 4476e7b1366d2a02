/*
 * Fills the caller's hash with the entries of a volume group's pool metadata, read through the
 * version's enumerate operation on the area opened read-only. Returns 0 or -1.
 */
#include "core/err.h"
#include "qvx/raii.h"
#include "storage/pool_meta.h"

int TENVSpacePoolMetaEnum(const char* szVGPath, TLIBSZHASH** ppHash)
{
    // The hash must already exist; a null *ppHash is refused.
    if (szVGPath == nullptr || ppHash == nullptr || *ppHash == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    SPACE_POOL_META_OP op;
    SpacePoolMetaOps ops;
    if (TENVSpacePoolMetaOpen(szVGPath, SPACE_POOL_META_RDONLY, &op, &ops) != 0) {
        TLIBC_LOG_ERR("Failed to read meta operator: %s, errno=%m", szVGPath);
        return -1;
    }
    qvx::Fd fd(op.fd);
    if (ops.enumerate(&op, ppHash) != 0) {
        TLIBC_LOG_ERR("Failed to enum meta from %s", szVGPath);
        return -1;
    }
    return 0;
}
