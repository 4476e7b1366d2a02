/*
 * Copies the text between the first '[' and the last ']' of a config line into szBuf, truncated to
 * cbBuf - 1 bytes. A line lacking either bracket, or with ']' before '[', empties szBuf and fails.
 */
#include <cstring>

#include "core/err.h"
#include "shares/share.h"

int TENVShareParseSectionName(const char* szLine, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(nullptr != szLine && nullptr != szBuf && 0 < cbBuf, -1);
    const char* open = strchr(szLine, '[');
    const char* close = strrchr(szLine, ']');
    if (open == nullptr || close == nullptr || close < open) {
        szBuf[0] = '\0';
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT), -1;
    }
    // Copied as it is: a name may hold '%'.
    size_t n = static_cast<size_t>(close - open - 1);
    // For example, "[abcdef]" with cbBuf 4 copies "abc".
    if (n >= static_cast<size_t>(cbBuf)) {
        n = static_cast<size_t>(cbBuf) - 1;
    }
    memcpy(szBuf, open + 1, n);
    szBuf[n] = '\0';
    return 0;
}
