/*
 * Reports whether a key is in the share database, returning 1 or 0, and can also copy the stored
 * value out as a string.
 */
#include <cstring>

#include "core/err.h"
#include "share_internal.h"

int TENVShareDBCheckExists(TENV_SHARE_DB* pDb, const char* szKey, int cbKey, char* szOut, int cbOut)
{
    TLIBC_CHECK_ARG(nullptr != pDb && nullptr != szKey && 0 < cbKey, 0);
    TLIBC_CHECK_ARG(nullptr == szOut || 0 < cbOut, 0);
    void* data = nullptr;
    size_t cb = 0;
    // Any lookup failure returns 0; not-found is reported as TENV_ERR_NO_SHARE, and any other
    // error is left as set.
    if (TLIBCBdbGet(pDb->pDb, szKey, cbKey, &data, &cb) != 0) {
        TLIBCBdbFree(data);
        if (TLIBCErrGet() == TLIBC_ERR_NOT_FOUND) {
            TLIBC_ERR_SET(TENV_ERR_NO_SHARE);
        }
        return 0;
    }
    int found = 1;
    if (szOut != nullptr) {
        // strnlen is bounded by cb because the stored value may lack a terminator. A value that
        // does not fit, for example 8 characters with cbOut 8, leaves szOut empty and returns 0.
        const size_t len = strnlen(static_cast<const char*>(data), cb);
        if (len >= static_cast<size_t>(cbOut)) {
            szOut[0] = '\0';
            TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT);
            found = 0;
        } else {
            memcpy(szOut, data, len);
            szOut[len] = '\0';
        }
    }
    TLIBCBdbFree(data);
    return found;
}
