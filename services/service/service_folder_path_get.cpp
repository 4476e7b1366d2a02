/*
 * Writes the service's folder name relative to a volume root: the share name, "@name" for a hidden
 * folder, or "@database/name" for a database. Returns 0, -1, or the buffer size needed.
 */
#include <cstdio>

#include "core/err.h"
#include "services/service.h"

int TENVServiceFolderPathGet(const TENV_SERVICE_SETTING* pSetting, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(pSetting != nullptr && szBuf != nullptr && cbBuf > 0, -1);
    int n;
    switch (pSetting->folderKind) {
    case TENV_SERVICE_FOLDER_SHARE:
        n = snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", pSetting->szName);
        break;
    case TENV_SERVICE_FOLDER_HIDDEN:
        n = snprintf(szBuf, static_cast<size_t>(cbBuf), "@%s", pSetting->szName);
        break;
    case TENV_SERVICE_FOLDER_DATABASE:
        n = snprintf(szBuf, static_cast<size_t>(cbBuf), "@%s/%s", "database", pSetting->szName);
        break;
    default:
        TLIBC_LOG_ERR("Unknown share type [%d]", pSetting->folderKind);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (n < 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_FORMAT_STR), -1;
    }
    if (n >= cbBuf) {
        // On truncation it returns the size that would fit: "@database/abc" into 8 bytes gives n
        // of 13 and returns 14.
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), n + 1;
    }
    return 0;
}
