/*
 * Converts NUL-terminated UTF-8 into a caller-owned, NUL-terminated UTF-16 buffer, loading ICU
 * first and freeing the buffer itself on failure.
 */
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "unicode_internal.h"

namespace qvx::unicode {

UChar* UTF8ToUTF16(const char* src, int* length)
{
    size_t n = strlen(src);
    // Keeps 2n + 1 within int32: n = 1073741823 gives exactly INT32_MAX, and one byte more is
    // refused.
    if (n > (static_cast<size_t>(INT32_MAX) - 1) / 2) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    const Icu* icu = LoadIcu();
    if (icu == nullptr) {
        return nullptr;
    }
    int capacity = static_cast<int>(2 * n + 1);
    UChar* buf = static_cast<UChar*>(malloc(static_cast<size_t>(capacity) * sizeof(UChar)));
    if (buf == nullptr) {
        TLIBC_LOG_ERR("malloc(%d units) failed", capacity);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = 0;
    icu->strFromUTF8(buf, capacity, &len, src, -1, &status);
    // Text that is not valid UTF-8 fails here, and the buffer is freed before returning.
    if (U_FAILURE(status)) {
        TLIBC_LOG_ERR("u_strFromUTF8 failed: %s", icu->errorName(status));
        free(buf);
        TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
        return nullptr;
    }
    if (length != nullptr) {
        *length = len;
    }
    return buf;
}

}  // namespace qvx::unicode
