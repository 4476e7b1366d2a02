// The share name of a share path: its last component.
#include <cstring>
#include <syslog.h>

#include "core/err.h"
#include "shares/share_move.h"

int SHAREIMoveNameGet(const char* szPath, char* szBuf, size_t cbBuf)
{
    TLIBC_CHECK_ARG(nullptr != szPath && nullptr != szBuf && 0 < cbBuf, -1);
    const char* slash = strrchr(szPath, '/');
    if (slash == nullptr) {
        TLIBC_LOG_ERR("Bad parameters: %s", szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // A share name holds at most 492 bytes.
    const size_t len = strlen(slash + 1);
    if (len > 492 || len >= cbBuf) {
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
    }
    memcpy(szBuf, slash + 1, len + 1);
    return 0;
}
