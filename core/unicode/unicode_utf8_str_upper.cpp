/*
 * Upper-cases UTF-8 text for the collation locale by converting it to UTF-16, upper-casing that
 * and converting back, then copies the result into out only when it fits, in the manner of
 * snprintf.
 */
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "qvx/raii.h"
#include "core/unicode.h"
#include "unicode_internal.h"

int TLIBCUnicodeUTF8StrUpper(const char* in, char* out, int cbOut)
{
    // out may be null only with cbOut 0, which asks for the length alone.
    TLIBC_CHECK_ARG(in != nullptr && cbOut >= 0 && (out != nullptr || cbOut == 0), -1);
    // Empty input gives 0 without loading ICU.
    if (in[0] == '\0') {
        if (cbOut > 0) {
            out[0] = '\0';
        }
        return 0;
    }
    int len16 = 0;
    qvx::Malloced<UChar> u(qvx::unicode::UTF8ToUTF16(in, &len16));
    if (!u) {
        return -1;
    }
    int capacity = 2 * len16 + 1;
    UChar* raw = static_cast<UChar*>(malloc(static_cast<size_t>(capacity) * sizeof(UChar)));
    if (raw == nullptr) {
        TLIBC_LOG_ERR("malloc(%d units) failed", capacity);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
    int upperLen = TLIBIUnicodeUTF16StrUpper(u.get(), &raw, capacity);
    // Wrapped only after the call, which may replace raw with a larger block.
    qvx::Malloced<UChar> upper(raw);
    if (upperLen < 0) {
        return -1;
    }
    // A UTF-16 unit never needs more than 3 bytes of UTF-8; 6 leaves room.
    size_t cb8 = static_cast<size_t>(upperLen) * 6 + 1;
    qvx::Malloced<char> utf8(static_cast<char*>(malloc(cb8)));
    if (!utf8) {
        TLIBC_LOG_ERR("malloc(%zu) failed", cb8);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t len8 = 0;
    const qvx::unicode::Icu* icu = qvx::unicode::LoadIcu();  // loaded by the upper-casing
    icu->strToUTF8(utf8.get(), static_cast<int32_t>(cb8), &len8, upper.get(), upperLen, &status);
    if (U_FAILURE(status)) {
        TLIBC_LOG_ERR("u_strToUTF8 failed: %s", icu->errorName(status));
        TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
        return -1;
    }
    // Copied only with room for the terminator; otherwise out gets an empty string and the needed
    // length is still returned, so cbOut 5 with len8 5 yields "" and 5.
    if (len8 < cbOut) {
        memcpy(out, utf8.get(), static_cast<size_t>(len8));
        out[len8] = '\0';
    } else if (cbOut > 0) {
        out[0] = '\0';
    }
    return len8;
}
