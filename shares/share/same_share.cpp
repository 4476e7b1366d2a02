#include <cstring>

#include "core/unicode.h"
#include "shares/share.h"
#include "share_internal.h"

namespace qvx::shares {

namespace {

// The key as the database would store it, quietly: a name that has none is
// no share's, and a caller asking "is this the same share" has nothing to log.
bool KeyOf(const char* name, char (&key)[kShareKeySize])
{
    if (name == nullptr) {
        return false;
    }
    const int len = TLIBCUnicodeUTF8StrUpper(name, key, kShareKeySize);
    return len >= 0 && len < kShareKeySize;
}

}  // namespace

bool SameShare(const char* szA, const char* szB)
{
    char a[kShareKeySize];
    char b[kShareKeySize];
    return KeyOf(szA, a) && KeyOf(szB, b) && strcmp(a, b) == 0;
}

}  // namespace qvx::shares
