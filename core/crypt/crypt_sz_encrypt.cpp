#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/encoding.h"
#include "core/err.h"
#include "core/raii.h"

char* TLIBCryptSzEncrypt(const char* szPlain, char* szEncrypted, size_t outSize)
{
    TLIBC_CHECK_ARG(((void *)0) != szPlain, nullptr);
    TLIBC_CHECK_ARG(NULL != szEncrypted, nullptr);
    const size_t len = strlen(szPlain);
    if (outSize < (len + 2) / 3 * 4 + 1) {
        TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
        return nullptr;
    }
    std::unique_ptr<char, qvx::FreeDeleter> scratch(static_cast<char*>(calloc(len + 1, 1)));
    if (!scratch) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    int cb = static_cast<int>(len + 1);
    if (TENVBufCrypt(szPlain, static_cast<int>(len), scratch.get(), &cb) != 0) {
        return nullptr;
    }
    // Scrambled bytes may be 0: encode all of them.
    TENVEncodingBase64Encode(scratch.get(), len, szEncrypted, outSize, 0);
    return szEncrypted;
}
