/*
 * Finds a line matching a pattern under TLIBCFileLineMatch's rules and copies it, without its
 * newline, into the caller's buffer, returning its length plus one.
 */
#include <cstring>

#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"

int TLIBCFileGetLine(const char* szFile, const char* szPattern, char* szBuf, int cbBuf, int flags)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szPattern != nullptr && szBuf != nullptr, -1);
    TLIBC_CHECK_ARG(cbBuf > 0 && flags >= 0, -1);
    // Zeroing the buffer ends the final copy with a NUL and leaves the buffer empty on every
    // failure.
    memset(szBuf, 0, static_cast<size_t>(cbBuf));

    qvx::conf::FileLines lines;
    if (!lines.Open(szFile)) {
        return -1;
    }
    std::string found;
    bool any = false;
    while (lines.Next()) {
        if (TLIBCFileLineMatch(lines.CString(), szPattern, flags) != 1) {
            continue;
        }
        std::string_view line = lines.view();
        if (qvx::conf::EndsWithNewline(line)) {
            line.remove_suffix(1);
        }
        found.assign(line);
        any = true;
        // Without TLIBC_FILE_LAST the first match wins; with it, each later match replaces the one
        // held.
        if (!(flags & TLIBC_FILE_LAST)) {
            break;
        }
    }
    if (lines.Failed()) {
        return qvx::conf::ReadFailure(szFile);
    }
    if (!any) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), 0;
    }
    // The line "abc" needs cbBuf of at least 4.
    if (found.size() + 1 > static_cast<size_t>(cbBuf)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
    }
    memcpy(szBuf, found.data(), found.size());
    return static_cast<int>(found.size()) + 1;
}
