/*
 * Lower-cases a string byte by byte with tolower into out, or in place when out is null; outSize
 * must cover the terminator even in place, which the loop also copies.
 */
#include <cctype>
#include <cstring>

#include "core/err.h"
#include "core/str.h"

char* TLIBCStrCaseLower(char* src, char* out, unsigned outSize)
{
    TLIBC_CHECK_ARG(src != nullptr, nullptr);
    size_t len = strlen(src);
    if (outSize < len + 1) {
        TLIBC_LOG_ERR("buffer of %u bytes is too small for %zu", outSize, len + 1);
        TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
        return nullptr;
    }
    char* dest = out != nullptr ? out : src;
    for (size_t i = 0; i <= len; ++i) {
        dest[i] = static_cast<char>(tolower(static_cast<unsigned char>(src[i])));
    }
    return dest;
}
