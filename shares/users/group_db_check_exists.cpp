/*
 * Returns 1 when an upper-cased group name is in the name table, else 0, and copies the stored
 * text before the first colon when cbOut is positive.
 */
#include <cstring>
#include <string_view>

#include "core/err.h"
#include "users_internal.h"

int TENVGroupDBCheckExists(TENV_GROUP_DB* pDb, const char* szUpperName, int cbName, char* szOut, int cbOut)
{
    TLIBC_CHECK_ARG(nullptr != pDb && nullptr != szUpperName && cbName >= 0, 0);
    TLIBC_CHECK_ARG(nullptr != szOut || 0 == cbOut, 0);
    void* data = nullptr;
    size_t cb = 0;
    // The key length counts the terminating NUL, so cbName must exclude it.
    if (TLIBCBdbGet(pDb->pName, szUpperName, cbName + 1, &data, &cb) != 0) {
        TLIBCBdbFree(data);
        if (TLIBCErrGet() == TLIBC_ERR_NOT_FOUND) {
            TLIBC_ERR_SET(TENV_ERR_NO_GROUP);
        }
        return 0;
    }
    const std::string_view value(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), cb));
    int found = 1;
    const size_t colon = value.find(':');
    if (cbOut > 0) {
        if (colon == std::string_view::npos) {
            TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT);
            found = 0;
        } else if (colon >= static_cast<size_t>(cbOut)) {
            found = 0;
        } else {
            memcpy(szOut, value.data(), colon);
            szOut[colon] = '\0';
        }
    }
    TLIBCBdbFree(data);
    return found;
}
