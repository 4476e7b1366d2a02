/*
 * Copies configuration values into fixed caller buffers and reports a value that does not fit as
 * too long instead of cutting it.
 */
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "shares/err.h"
#include "wins_internal.h"

namespace qvx::shares {

int CopyValue(std::string_view value, char* szBuf, int cbBuf, const char* what)
{
    // The NUL needs room too, so a 5-byte value needs a cbBuf of at least 6.
    if (cbBuf <= 0 || value.size() >= static_cast<size_t>(cbBuf)) {
        if (cbBuf > 0) {
            szBuf[0] = '\0';
        }
        TLIBC_LOG_ERR("%s of %zu bytes does not fit in %d", what, value.size(), cbBuf);
        return TLIBC_ERR_SET(TENV_ERR_VALUE_TOO_LONG), -1;
    }
    memcpy(szBuf, value.data(), value.size());
    szBuf[value.size()] = '\0';
    return 0;
}

int GetKeyValue(const char* szFile, const char* szKey, char* szBuf, int cbBuf)
{
    // The buffer is emptied first, so a failed lookup leaves an empty string.
    if (szBuf != nullptr && cbBuf > 0) {
        szBuf[0] = '\0';
    }
    int rc = TLIBCFileGetKeyValue(szFile, szKey, szBuf, cbBuf, 0);
    // Only a buffer-too-small failure is turned into the too-long code; other failures keep their
    // own codes.
    if (rc < 0 && TLIBCErrGet() == TLIBC_ERR_BUF_TOO_SMALL) {
        TLIBC_LOG_ERR("%s of %s does not fit in %d bytes", szKey, szFile, cbBuf);
        TLIBC_ERR_SET(TENV_ERR_VALUE_TOO_LONG);
    }
    return rc;
}

}  // namespace qvx::shares
