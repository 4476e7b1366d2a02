/*
 * Counts the code points of UTF-8 text, a surrogate pair counting once; -1 on null or failed
 * conversion.
 */
#include "core/err.h"
#include "qvx/raii.h"
#include "core/unicode.h"
#include "unicode_internal.h"

int TLIBCUnicodeUTF8StrCountChar(const char* s)
{
    TLIBC_CHECK_ARG(s != nullptr, -1);
    qvx::Malloced<UChar> u(qvx::unicode::UTF8ToUTF16(s));
    if (!u) {
        return -1;
    }
    // The conversion loaded ICU.
    return qvx::unicode::LoadIcu()->countChar32(u.get(), -1);
}
