/*
 * Removes one key from a volume group's pool metadata. It opens the area read-write, runs the
 * version's delete operation, then closes the descriptor and checks that close. Returns 0 or -1.
 */
#include "core/err.h"
#include "qvx/raii.h"
#include "storage/pool_meta.h"

int TENVSpacePoolMetaDelete(const char* szVGPath, const char* szKey)
{
    if (szVGPath == nullptr || szKey == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    SPACE_POOL_META_OP op;
    SpacePoolMetaOps ops;
    if (TENVSpacePoolMetaOpen(szVGPath, SPACE_POOL_META_RDWR, &op, &ops) != 0) {
        TLIBC_LOG_ERR("Failed to read meta operator: %s, errno=%m", szVGPath);
        return -1;
    }
    // Owns the area's descriptor, so it is closed on every return.
    qvx::Fd fd(op.fd);
    int r = ops.del(&op, szKey);
    // A close that fails may have lost what was written.
    if (r < 0 || fd.close() != 0) {
        TLIBC_LOG_ERR("Failed to get meta: %s (key: %s)", szVGPath, szKey);
        return -1;
    }
    return 0;
}
