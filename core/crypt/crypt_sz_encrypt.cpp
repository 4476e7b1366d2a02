#include <cstring>

#include "core/encoding.h"
#include "core/err.h"
#include "crypt/scrambler.h"

char* TLIBCryptSzEncrypt(const char* szPlain, char* szEncrypted, size_t outSize)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szPlain, nullptr);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != szEncrypted, nullptr);
    const size_t len = strlen(szPlain);
    auto scratch = qvx::CryptSzScratch(len, outSize, (len + 2) / 3 * 4 + 1);
    if (!scratch) {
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
