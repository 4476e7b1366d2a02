/*
 * Copies the volume path that TENVVolumePathParse finds for a share path into szBuf. An unparsable
 * path fails with the no-volume-path error, and a volume path too long for the buffer with its
 * terminator fails instead of being truncated.
 */
#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "shares/share.h"
#include "storage/volume_path.h"

int TENVShareVolPathGet(const char* szSharePath, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(nullptr != szSharePath && nullptr != szBuf && 0 < cbBuf, -1);
    VOL_PATH_INFO info{};
    if (TENVVolumePathParse(szSharePath, &info) != 0) {
        return TLIBC_ERR_SET(TENV_ERR_NO_VOL_PATH), -1;
    }
    if (strlen(info.szVolPath) >= static_cast<size_t>(cbBuf)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
    }
    snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", info.szVolPath);
    return 0;
}
