/*
 * Looks a share up by name: the name becomes a cache key, and the value stored under it is
 * unpacked into the caller's record.
 */
#include "core/err.h"
#include "share_internal.h"

int TENVShareDBGet(TENV_SHARE_DB* pDb, const char* szName, TENV_SHARE** ppShare)
{
    TLIBC_CHECK_ARG(nullptr != pDb && nullptr != szName && nullptr != ppShare, -1);
    char key[qvx::shares::kShareKeySize];
    const int cbKey = qvx::shares::ShareKey(szName, key);
    if (cbKey < 0) {
        return -1;
    }
    void* data = nullptr;
    size_t cb = 0;
    if (TLIBCBdbGet(pDb->pDb, key, cbKey, &data, &cb) != 0) {
        TLIBCBdbFree(data);
        // Only a missing key becomes the no-share code; any other failure keeps the code the
        // lookup set.
        if (TLIBCErrGet() == TLIBC_ERR_NOT_FOUND) {
            TLIBC_ERR_SET(TENV_ERR_NO_SHARE);
        }
        return -1;
    }
    const int rc = TENVShareDBUnPack(data, cb, ppShare);
    TLIBCBdbFree(data);
    return rc;
}
