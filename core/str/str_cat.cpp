/*
 * Appends text to a growable heap string whose size is kept as an int beside it. The first
 * allocation is at least 1024 bytes, and each later growth adds at least 1024 bytes.
 */
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "core/str.h"

int TLIBCStrCat(char** buf, int* cbBuf, const char* text)
{
    TLIBC_CHECK_ARG(buf != nullptr && cbBuf != nullptr, -1);
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    size_t len = strlen(text);
    if (*buf == nullptr || *cbBuf < 1) {
        // For example, a 10-byte text gets 1024 bytes and a 2000-byte text gets 2001.
        size_t size = len >= 1023 ? len + 1 : 1024;
        if (size > INT_MAX) {
            TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
            return -1;
        }
        // A buffer recorded with no size is reused rather than lost.
        char* fresh = static_cast<char*>(realloc(*buf, size));
        if (fresh == nullptr) {
            TLIBC_LOG_ERR("realloc(%zu) failed", size);
            TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
            return -1;
        }
        // Zeroing makes the buffer, reused or new, an empty string, so the strlen below finds 0.
        memset(fresh, 0, size);
        *buf = fresh;
        *cbBuf = static_cast<int>(size);
    }
    // An existing buffer must hold a terminator within its cbBuf bytes.
    size_t used = strlen(*buf);
    size_t size = static_cast<size_t>(*cbBuf);
    if (size - used < len + 1) {
        // Growth adds the larger of text-plus-terminator and 1024: a 1024-byte buffer holding 1000
        // bytes, given a 100-byte text, becomes 2048.
        size_t grown = size + (len + 1 > 1024 ? len + 1 : 1024);
        if (grown > INT_MAX) {
            TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
            return -1;
        }
        char* p = static_cast<char*>(realloc(*buf, grown));
        if (p == nullptr) {
            TLIBC_LOG_ERR("realloc(%zu) failed", grown);
            TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
            return -1;
        }
        *buf = p;
        *cbBuf = static_cast<int>(grown);
    }
    memcpy(*buf + used, text, len + 1);
    return 0;
}
