#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/err.h"
#include "core/file.h"

// Counts every call of this process, failed ones included, so that no two
// calls hand out the same name.
static int g_tmpNameCount = 0;

int TLIBCFileTmpName(const char* prefix, char* buf, unsigned size)
{
    int count = g_tmpNameCount++;
    if (prefix == nullptr || buf == nullptr || size > INT_MAX) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    memset(buf, 0, size);
    char suffix[32];
    snprintf(suffix, sizeof(suffix), "%d-%d", static_cast<int>(getpid()), count);
    size_t prefixLen = strlen(prefix);
    size_t suffixLen = strlen(suffix);
    if (prefixLen + suffixLen + 1 > size) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    memcpy(buf, prefix, prefixLen);
    memcpy(buf + prefixLen, suffix, suffixLen + 1);
    return 0;
}
