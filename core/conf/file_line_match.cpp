/*
 * Tests one line against a pattern as a substring, a prefix or a suffix, optionally ignoring case
 * by upper-casing both texts as UTF-8. Comment lines never match.
 */
#include <cstring>
#include <memory>

#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"
#include "core/unicode.h"

// The upper-cased copy of a UTF-8 text; NULL when it cannot be made.
static std::unique_ptr<char[]> Upper(const char* text)
{
    // The first call only measures. The second fills len + 1 bytes and must report the same
    // length, or the copy counts as failed.
    int len = TLIBCUnicodeUTF8StrUpper(text, nullptr, 0);
    if (len < 0) {
        return nullptr;
    }
    std::unique_ptr<char[]> out(new (std::nothrow) char[static_cast<size_t>(len) + 1]);
    if (!out) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    if (TLIBCUnicodeUTF8StrUpper(text, out.get(), len + 1) != len) {
        return nullptr;
    }
    return out;
}

int TLIBCFileLineMatch(const char* szLine, const char* szPattern, int flags)
{
    if (szLine == nullptr || szPattern == nullptr || flags < 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), 0;
    }
    if (qvx::conf::IsComment(szLine)) {
        return 0;
    }
    std::unique_ptr<char[]> upLine, upPattern;
    if (flags & TLIBC_FILE_IGNORE_CASE) {
        upLine = Upper(szLine);
        upPattern = Upper(szPattern);
        // When either text cannot be upper-cased, the result is 0, the same as a mismatch.
        if (!upLine || !upPattern) {
            return 0;
        }
        szLine = upLine.get();
        szPattern = upPattern.get();
    }
    // TLIBC_FILE_PREFIX wins when both flags are set. With neither, the pattern may occur
    // anywhere.
    if (flags & TLIBC_FILE_PREFIX) {
        return strncmp(szLine, szPattern, strlen(szPattern)) == 0 ? 1 : 0;
    }
    if (flags & TLIBC_FILE_SUFFIX) {
        // The suffix is compared with the line up to its first newline. For "eth0 up\n" and "up",
        // end is 7 and n is 2, so bytes 5 and 6 are compared.
        size_t end = strcspn(szLine, "\n");
        size_t n = strlen(szPattern);
        return n <= end && memcmp(szLine + end - n, szPattern, n) == 0 ? 1 : 0;
    }
    // An empty pattern matches every non-comment line.
    return strstr(szLine, szPattern) != nullptr ? 1 : 0;
}
