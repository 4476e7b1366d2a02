#include <cstring>
#include <new>
#include <string>

#include "core/err.h"
#include "core/str.h"

int TLIBCStrReplace(const char* src, const char* find, const char* repl, char* out, int outSize)
{
    TLIBC_CHECK_ARG(src != nullptr && find != nullptr && repl != nullptr, -1);
    size_t srcLen = strlen(src);
    size_t findLen = strlen(find);
    size_t replLen = strlen(repl);
    // Signed: a search text longer than the source must not wrap the need
    // round to a huge size.
    int64_t need = static_cast<int64_t>(srcLen) + static_cast<int64_t>(replLen) - static_cast<int64_t>(findLen) + 1;
    if (outSize < need) {
        TLIBC_LOG_ERR("buffer of %d bytes is too small, %lld needed", outSize, static_cast<long long>(need));
        TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
        return -1;
    }
    const char* at = strstr(src, find);
    if (at == nullptr) {
        return 0;
    }
    try {
        std::string result(src, at);
        result.append(repl, replLen).append(at + findLen);
        // Without out the caller's src buffer (outSize bytes) takes the result.
        char* dest = out != nullptr ? out : const_cast<char*>(src);
        memcpy(dest, result.c_str(), result.size() + 1);
        return 1;
    } catch (const std::bad_alloc&) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
}

int TLIBCStrDelete(const char* src, const char* find, char* out, int outSize)
{
    return TLIBCStrReplace(src, find, "", out, outSize);
}
