#include "core/err.h"
#include "ha_internal.h"

int HAISpaceCreate(const char* szSpacePath, const char* szDevBelow)
{
    return qvx::ha::Call<int (*)(const char*, const char*)>("TENVHASpaceCreate", -1, szSpacePath, szDevBelow);
}

int HAISpaceDelete(const char* szSpacePath)
{
    // No space has an empty path: the library is never asked to delete one.
    if (szSpacePath == nullptr || szSpacePath[0] == '\0') {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    return qvx::ha::Call<int (*)(const char*)>("TENVHASpaceDelete", -1, szSpacePath);
}

int HAIDrbdNameGet(const char* szSpacePath, char* szBuf, int cbBuf)
{
    return qvx::ha::Call<int (*)(const char*, char*, int)>("TENVDrbdNameGet", -1, szSpacePath, szBuf, cbBuf);
}
