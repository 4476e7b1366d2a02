// A path whose last name FAT can hold: the characters FAT reserves become '-'.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/err.h"
#include "shares/ea.h"

int TENVCopyStrReplaceFatReservedChar(const char* szPath, char* szBuf, size_t cbBuf)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    TLIBC_CHECK_ARG(nullptr != szBuf, -1);
    // An absolute path with a last name is required, so "/" is refused.
    if (szPath[0] != '/' || strcmp(szPath, "/") == 0) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    const char* slash = strrchr(szPath, '/');
    // For example, "/x/a:b" splits into dir "/x" and name "a:b", and the result is "/x/a-b". For
    // "/f" the dir is empty and the result is "/f" again.
    const std::string dir(szPath, static_cast<size_t>(slash - szPath));
    std::string name(slash + 1);
    for (char& c : name) {
        if (strchr("\"*:<>?\\|\r\n", c) != nullptr) {
            c = '-';
        }
    }
    const int n = snprintf(szBuf, cbBuf, "%s/%s", dir.c_str(), name.c_str());
    // snprintf returns the length it wanted to write, so n >= cbBuf means the result was cut
    // short.
    if (n < 0 || static_cast<size_t>(n) >= cbBuf) {
        TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
        return -1;
    }
    return 0;
}
