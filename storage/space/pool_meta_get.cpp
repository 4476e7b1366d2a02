/*
 * Looks up one entry of a volume group's pool metadata and writes the answer into szBuf. It looks
 * up by key when the selector has one, otherwise by value. Returns the lookup's own result,
 * negative on failure.
 */
#include <unistd.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "storage/pool_meta.h"

int TENVSpacePoolMetaGet(const char* szVGPath, const SpacePoolMetaSelector* pSelector, char* szBuf, int cbBuf)
{
    if (szVGPath == nullptr || pSelector == nullptr || szBuf == nullptr || cbBuf <= 0 ||
        (pSelector->szKey == nullptr && pSelector->szValue == nullptr)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    SPACE_POOL_META_OP op;
    SpacePoolMetaOps ops;
    if (TENVSpacePoolMetaOpen(szVGPath, SPACE_POOL_META_RDONLY, &op, &ops) != 0) {
        TLIBC_LOG_ERR("Failed to read meta operator: %s", szVGPath);
        return -1;
    }
    // Closes the area on every return, including a failed lookup.
    qvx::Fd fd(op.fd);
    int r;
    // When the selector holds both a key and a value, only the key is used.
    if (pSelector->szKey != nullptr) {
        r = ops.getByKey(&op, pSelector->szKey, szBuf, cbBuf);
        if (r < 0) {
            TLIBC_LOG_ERR("Failed to get meta: %s (key: %s)", szVGPath, pSelector->szKey);
        }
    } else {
        r = ops.getByValue(&op, pSelector->szValue, szBuf, cbBuf);
        if (r < 0) {
            TLIBC_LOG_ERR("Failed to get meta: %s (value: %s)", szVGPath, pSelector->szValue);
        }
    }
    return r;
}
