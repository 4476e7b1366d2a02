/*
 * Finds a key's value in a file and returns its length plus one. Without TLIBC_FILE_LAST the first
 * key line decides; with it, the last non-empty value is kept.
 */
#include <cstring>

#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"

int TLIBCFileGetKeyValue(const char* szFile, const char* szKey, char* szBuf, int cbBuf, int flags)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szKey != nullptr, -1);
    TLIBC_CHECK_ARG(flags >= 0, -1);
    // A null buffer with cbBuf 0 asks only for the size the value needs.
    TLIBC_CHECK_ARG(szBuf != nullptr || cbBuf == 0, -1);

    qvx::conf::FileLines lines;
    if (!lines.Open(szFile)) {
        return -1;
    }
    const qvx::conf::KeyMatcher match(szKey);
    long result = 0;
    while (lines.Next()) {
        std::string_view line = lines.view();
        if (!match.IsKeyLine(line)) {
            continue;
        }
        // Only the line that matched is split for its value. An empty value
        // reads as absent and keeps what an earlier line gave.
        std::string_view value = qvx::conf::SplitKeyLine(line).value;
        if (!value.empty()) {
            // The count includes the NUL: the value "eth0" gives 5.
            result = static_cast<long>(value.size()) + 1;
            // A value that does not fit is not copied, but its size stays in result, so the check
            // after the loop can report it.
            if (szBuf != nullptr && result <= cbBuf) {
                memcpy(szBuf, value.data(), value.size());
                szBuf[value.size()] = '\0';
            }
        }
        // Without TLIBC_FILE_LAST, the first key line ends the search even when its value is
        // empty, which then reads as not found.
        if (!(flags & TLIBC_FILE_LAST)) {
            break;
        }
    }
    if (lines.Failed()) {
        return qvx::conf::ReadFailure(szFile);
    }
    // With TLIBC_FILE_LAST, only the size of the last non-empty value decides this error.
    if (szBuf != nullptr && result > cbBuf) {
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
    }
    if (result == 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), 0;
    }
    return static_cast<int>(result);
}
