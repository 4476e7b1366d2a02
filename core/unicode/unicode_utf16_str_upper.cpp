#include <cstdlib>

#include "core/err.h"
#include "unicode_internal.h"

int TLIBIUnicodeUTF16StrUpper(const UChar* src, UChar** dest, int capacity)
{
    TLIBC_CHECK_ARG(src != nullptr && dest != nullptr && *dest != nullptr && capacity > 0, -1);
    const char* icuName = nullptr;
    if (TLIBIUnicodeGetLocale(nullptr, &icuName) < 0) {
        return -1;
    }
    const qvx::unicode::Icu* icu = qvx::unicode::LoadIcu();
    if (icu == nullptr) {
        return -1;
    }
    UErrorCode status = U_ZERO_ERROR;
    int len = icu->strToUpper(*dest, capacity, src, -1, icuName, &status);
    // Upper-casing may lengthen the text (a sharp s becomes two letters); an
    // unterminated result counts as too small as well, since the collator
    // reads the text up to its terminator.
    if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
        UChar* grown = static_cast<UChar*>(realloc(*dest, (static_cast<size_t>(len) + 1) * sizeof(UChar)));
        if (grown == nullptr) {
            TLIBC_LOG_ERR("realloc(%d units) failed", len + 1);
            TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
            return -1;
        }
        *dest = grown;
        status = U_ZERO_ERROR;
        len = icu->strToUpper(*dest, len + 1, src, -1, icuName, &status);
    }
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
        TLIBC_LOG_ERR("u_strToUpper failed: %s", icu->errorName(status));
        TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
        return -1;
    }
    return len;
}
