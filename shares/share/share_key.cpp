/*
 * Builds a share's database key, for example "Public" gives "PUBLIC" and a length of 7 with the
 * NUL.
 */
#include <cstring>

#include "share_internal.h"

namespace qvx::shares {

int ShareKey(const char* name, char (&key)[kShareKeySize])
{
    if (!UpperKey(name, key, kShareKeySize)) {
        return -1;
    }
    return static_cast<int>(strlen(key)) + 1;
}

}  // namespace qvx::shares
