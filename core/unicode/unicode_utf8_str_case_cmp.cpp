/*
 * Compares two UTF-8 strings without regard to case: each is converted to UTF-16 and upper-cased
 * for the collation locale, then the process-wide collator orders them, giving -1, 0 or 1, or -2
 * on any failure.
 */
#include <cstdlib>

#include "core/err.h"
#include "qvx/raii.h"
#include "core/unicode.h"
#include "unicode_internal.h"

// The text of s converted to UTF-16 and upper-cased for the locale.
static qvx::Malloced<UChar> UpperOf(const char* s)
{
    int len = 0;
    qvx::Malloced<UChar> u(qvx::unicode::UTF8ToUTF16(s, &len));
    if (!u) {
        return nullptr;
    }
    // Twice the UTF-16 length plus a terminator leaves room for text that upper-casing lengthens;
    // a longer result is grown once by the callee.
    int capacity = 2 * len + 1;
    UChar* raw = static_cast<UChar*>(malloc(static_cast<size_t>(capacity) * sizeof(UChar)));
    if (raw == nullptr) {
        TLIBC_LOG_ERR("malloc(%d units) failed", capacity);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    int r = TLIBIUnicodeUTF16StrUpper(u.get(), &raw, capacity);
    // Owned only after the call, which may reallocate raw; when it fails, raw still holds a block
    // to free.
    qvx::Malloced<UChar> upper(raw);
    if (r < 0) {
        return nullptr;
    }
    return upper;
}

int TLIBCUnicodeUTF8StrCaseCmp(const char* a, const char* b)
{
    TLIBC_CHECK_ARG(a != nullptr && b != nullptr, -2);
    UCollator* coll = TLIBIUnicodeOpenCollator();
    if (coll == nullptr) {
        return -2;
    }
    qvx::Malloced<UChar> ua = UpperOf(a);
    if (!ua) {
        return -2;
    }
    qvx::Malloced<UChar> ub = UpperOf(b);
    if (!ub) {
        return -2;
    }
    // The collator exists, so ICU is loaded.
    switch (qvx::unicode::LoadIcu()->colStrcoll(coll, ua.get(), -1, ub.get(), -1)) {
    case UCOL_LESS:
        return -1;
    case UCOL_GREATER:
        return 1;
    default:
        return 0;
    }
}
