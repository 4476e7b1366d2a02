#include <cstring>

#include "core/unicode.h"
#include "shares/share.h"

namespace {

constexpr int kMaxUnits = 32;

bool Allowed(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '.' || c == '_' || c >= 0x80;
}

}  // namespace

int BlTLIBIsShareName(const char* szName)
{
    if (szName == nullptr || szName[0] == '\0') {
        return 0;
    }
    const size_t len = strlen(szName);
    if (szName[0] == '-' || szName[0] == ' ' || szName[len - 1] == ' ') {
        return 0;
    }
    // The limit is in UTF-16 units: a character outside the BMP (a 4-byte
    // UTF-8 lead) takes two of them.
    int pairs = 0;
    for (size_t i = 0; i < len; i++) {
        const auto c = static_cast<unsigned char>(szName[i]);
        if (!Allowed(c)) {
            return 0;
        }
        pairs += c >= 0xF0 ? 1 : 0;
    }
    const int chars = TLIBCUnicodeUTF8StrCountChar(szName);
    return chars > 0 && chars + pairs <= kMaxUnits ? 1 : 0;
}
