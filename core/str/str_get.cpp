/*
 * Formats like sprintf into a new heap string, which the caller frees with TLIBCStrFree. It starts
 * with 256 bytes and retries at the exact size vsnprintf reports.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/err.h"
#include "core/str.h"

char* TLIBCStrGet(const char* format, ...)
{
    TLIBC_CHECK_ARG(format != nullptr, nullptr);
    size_t size = 256;
    char* buf = static_cast<char*>(malloc(size));
    if (buf == nullptr) {
        TLIBC_LOG_ERR("malloc(%zu) failed", size);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    va_list args;
    va_start(args, format);
    for (;;) {
        // Each try consumes its own copy: a va_list cannot be walked twice.
        va_list tryArgs;
        va_copy(tryArgs, args);
        int n = vsnprintf(buf, size, format, tryArgs);
        va_end(tryArgs);
        if (n < 0) {
            va_end(args);
            free(buf);
            TLIBC_LOG_ERR("vsnprintf failed");
            TLIBC_ERR_SET(TLIBC_ERR_FORMAT_STR);
            return nullptr;
        }
        // n does not count the terminator, so n equal to size is one byte short: 256 characters
        // need 257 bytes.
        if (static_cast<size_t>(n) < size) {
            va_end(args);
            return buf;
        }
        size = static_cast<size_t>(n) + 1;
        // If this fails, the old buffer is already freed, and only args is left to end.
        buf = static_cast<char*>(TLIBCReallocOrFree(buf, size));
        if (buf == nullptr) {
            va_end(args);
            TLIBC_LOG_ERR("realloc(%zu) failed", size);
            TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
            return nullptr;
        }
    }
}

void TLIBCStrFree(char* str) { free(str); }
