#include "core/err.h"
#include "unicode_internal.h"

// Opened lazily so that a run that never compares text never loads ICU and
// its collation data; kept until the process ends.
static UCollator* g_collator = nullptr;

UCollator* TLIBIUnicodeOpenCollator(void)
{
    if (g_collator != nullptr) {
        return g_collator;
    }
    const char* icuName = nullptr;
    if (TLIBIUnicodeGetLocale(nullptr, &icuName) < 0) {
        return nullptr;
    }
    const qvx::unicode::Icu* icu = qvx::unicode::LoadIcu();
    if (icu == nullptr) {
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    UCollator* coll = icu->colOpen(icuName, &status);
    // A fallback to a parent locale is a warning, not a failure.
    if (U_FAILURE(status) || coll == nullptr) {
        TLIBC_LOG_ERR("ucol_open(%s) failed: %s", icuName, icu->errorName(status));
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return nullptr;
    }
    g_collator = coll;
    return g_collator;
}
