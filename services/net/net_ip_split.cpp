#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "services/network.h"

int TENVNetIpSplit(const char* szText, int parts[4])
{
    // A longer text is no address; cutting it could make one of it.
    if (szText == nullptr || parts == nullptr || strnlen(szText, 32) >= 32) {
        return TLIBC_ERR_SET(TENV_ERR_NOT_ADDR), 0;
    }
    const char* p = szText;
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        errno = 0;
        long v = strtol(p, &end, 0);
        if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
            return TLIBC_ERR_SET(TENV_ERR_NOT_ADDR), i;
        }
        // A part counts once what follows it is right: one '.' before the
        // next part, the end of the text after the last.
        if (i < 3 ? (end[0] != '.' || end[1] == '.') : end[0] != '\0') {
            return TLIBC_ERR_SET(TENV_ERR_NOT_ADDR), i;
        }
        parts[i] = static_cast<int>(v);
        p = end + 1;
    }
    return 4;
}
