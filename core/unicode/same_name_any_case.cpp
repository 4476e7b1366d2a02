#include <cstring>
#include <vector>

#include "core/err.h"
#include "qvx/name_case.h"
#include "qvx/raii.h"
#include "unicode_internal.h"

namespace {

// The text upper-cased or lower-cased for the collation locale; false when
// it cannot be.
bool Mapped(const char* text, bool upper, std::vector<UChar>* out)
{
    const char* icuName = nullptr;
    if (TLIBIUnicodeGetLocale(nullptr, &icuName) < 0) {
        return false;
    }
    int len = 0;
    qvx::Malloced<UChar> u(qvx::unicode::UTF8ToUTF16(text, &len));
    const qvx::unicode::Icu* icu = u ? qvx::unicode::LoadIcu() : nullptr;
    if (icu == nullptr) {
        return false;
    }
    const auto map = upper ? icu->strToUpper : icu->strToLower;
    // Mapping may lengthen the text (a sharp s upper-cases to two letters):
    // a second try takes the length ICU asks for.
    out->assign(static_cast<size_t>(len) * 2 + 1, 0);
    for (int tries = 0; tries < 2; tries++) {
        UErrorCode status = U_ZERO_ERROR;
        const int n = map(out->data(), static_cast<int32_t>(out->size()), u.get(), len, icuName, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out->assign(static_cast<size_t>(n) + 1, 0);
            continue;
        }
        if (U_FAILURE(status)) {
            TLIBC_LOG_ERR("u_strTo%s failed: %s", upper ? "Upper" : "Lower", icu->errorName(status));
            return false;
        }
        out->resize(static_cast<size_t>(n));
        return true;
    }
    return false;
}

}  // namespace

namespace qvx {

bool SameNameAnyCase(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr) {
        return false;
    }
    if (strcmp(a, b) == 0) {
        return true;
    }
    std::vector<UChar> ma, mb;
    for (bool upper : {true, false}) {
        if (!Mapped(a, upper, &ma) || !Mapped(b, upper, &mb) || ma != mb) {
            return false;
        }
    }
    return true;
}

}  // namespace qvx
