#include <cstdint>
#include <cstring>

#include "core/encoding.h"
#include "core/err.h"
#include "crypt/scrambler.h"

char* TLIBCryptSzDecrypt(const char* szEncrypted, char* szPlain, size_t outSize)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szPlain, nullptr);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != szEncrypted, nullptr);
    const size_t len = strlen(szEncrypted);
    auto scratch = qvx::CryptSzScratch(len, outSize, (len + 3) / 4 * 3 + 1);
    if (!scratch) {
        return nullptr;
    }
    int decoded = static_cast<int>(len + 1);
    if (TENVEncodingBase64Decode(szEncrypted, len, scratch.get(), &decoded) != 1) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT);
        return nullptr;
    }
    // Zero-filled over outSize, so the plain text ends with a NUL.
    int cap = outSize > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(outSize);
    if (TENVBufCrypt(scratch.get(), decoded, szPlain, &cap) != 0) {
        return nullptr;
    }
    return szPlain;
}
