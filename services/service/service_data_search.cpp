/*
 * Finds the volume that already holds a service's data. TENVServiceDataSearch chooses by folder
 * kind. A share-backed service is resolved by its share name. A hidden or database folder goes to
 * SERVICEIDataScan, which walks the volume list and takes the first usable volume where the
 * service's folder is a real directory. Results are 1 with the volume path in szBuf, 0 when no
 * volume holds it, and -1 on failure.
 */
#include <string>

#include "core/err.h"
#include "qvx/path_guard.h"
#include "service_volume_internal.h"

using namespace qvx::services;

int SERVICEIDataScan(TENVVOLINFOLIST* pVols, const TENV_SERVICE_SETTING* pSetting, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(pSetting != nullptr && szBuf != nullptr && cbBuf > 0, -1);
    VolList owned;
    for (const TENVVOLINFOLIST* v = VolumesOf(pVols, *pSetting, &owned); v != nullptr; v = v->next) {
        if (!VolumeUsable(*v, *pSetting)) {
            continue;
        }
        // Only a real folder is the service's data: a link a user put at the
        // name (the root of a USB share is theirs) names none.
        const std::string folder = std::string(v->szVolPath) + "/" + pSetting->szFolderName;
        if (qvx::ReachBelow(v->szVolPath, folder) == qvx::Reach::kDir) {
            // The first matching volume in list order wins; the result is -1 only when PutPath
            // cannot store its path.
            return PutPath(v->szVolPath, szBuf, cbBuf) ? 1 : -1;
        }
    }
    return 0;
}

int TENVServiceDataSearch(TENVVOLINFOLIST* pVols, const TENV_SERVICE_SETTING* pSetting, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(pSetting != nullptr && szBuf != nullptr && cbBuf > 0, -1);
    int rc = -1;
    switch (pSetting->folderKind) {
    case TENV_SERVICE_FOLDER_SHARE:
        rc = TENVServiceVolumeGetByShare(pSetting->szName, szBuf, cbBuf);
        if (rc < 0) {
            syslog(LOG_ERR, "%s(%d)[%X] Failed to Get Volume by Share path for service: share name = %s", __func__,
                   __LINE__, TLIBCErrGet(), pSetting->szName);
        }
        return rc;
    case TENV_SERVICE_FOLDER_HIDDEN:
    case TENV_SERVICE_FOLDER_DATABASE:
        rc = SERVICEIDataScan(pVols, pSetting, szBuf, cbBuf);
        if (rc < 0) {
            syslog(LOG_ERR, "%s(%d)[%X] Failed to Get Volume by Scan all volumes for service: share name = %s",
                   __func__, __LINE__, TLIBCErrGet(), pSetting->szName);
        }
        return rc;
    default:
        syslog(LOG_ERR, "%s(%d)[%X] Bad Share type %d for service: share name = %s", __func__, __LINE__,
               TLIBC_ERR_BAD_PARAM, pSetting->folderKind, pSetting->szName);
        // An unknown kind sets the bad-parameter error and returns -1 through the comma
        // expression.
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
}
