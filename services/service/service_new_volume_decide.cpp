/*
 * Picks the volume for a service: the one already holding its data if there is one, else the first
 * usable volume that passes SERVICEIVolumeCheck. That check accepts any volume not of an internal
 * type, and any volume when the supportraidcross key is yes. An internal volume also needs its
 * space's container to be internal.
 */
#include "core/err.h"
#include "core/info.h"
#include "service_volume_internal.h"
#include "shares/err.h"
#include "storage/space.h"

using namespace qvx::services;

int SERVICEIVolumeCheck(const TENVVOLINFOLIST* pVol)
{
    TLIBC_CHECK_ARG(pVol != nullptr, 0);
    if ((pVol->volType & (VOL_TYPE_INTERNAL | VOL_TYPE_INTERNAL_X)) == 0 ||
        TLIBCConfKeyIsYes("supportraidcross") == 1) {
        return 1;
    }
    // Otherwise a service keeps to spaces of internal disks: one that reaches
    // into an expansion unit goes away when the unit is unplugged.
    SPACE_INFO* spaces = nullptr;
    const int32_t types = SPACE_TYPE_VOLUME;
    const SPACE_FILTER filter = {.szReference = pVol->szVolPath, .pTypeMask = &types};
    int ok = 0;
    // A count below 1 means no space was listed for the volume, which is then refused; spaces is
    // freed on every path.
    if (TENVSpaceInfoEnum(&filter, &spaces) < 1) {
        syslog(LOG_DEBUG, "%s:%d Failed to get space %s info", __FILE_NAME__, __LINE__, pVol->szVolPath);
    } else if (spaces->containerType != SPACE_CONTAINER_INTERNAL) {
        syslog(LOG_DEBUG, "%s:%d Space container type is %d", __FILE_NAME__, __LINE__, spaces->containerType);
    } else {
        ok = 1;
    }
    TENVSpaceInfoListFree(spaces);
    return ok;
}

int SERVICEINewVolumeDecide(TENVVOLINFOLIST* pVols, const TENV_SERVICE_SETTING* pSetting, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(pSetting != nullptr && szBuf != nullptr && cbBuf > 0, -1);
    const int found = TENVServiceDataSearch(pVols, pSetting, szBuf, cbBuf);
    // A found volume (1) and a search failure (-1) both end the decision here.
    if (found != 0) {
        return found;
    }
    VolList owned;
    for (const TENVVOLINFOLIST* v = VolumesOf(pVols, *pSetting, &owned); v != nullptr; v = v->next) {
        if (VolumeUsable(*v, *pSetting) && SERVICEIVolumeCheck(v) == 1) {
            return PutPath(v->szVolPath, szBuf, cbBuf) ? 1 : -1;
        }
    }
    // Returns 0 with the not-mounted error when no volume qualifies.
    return TLIBC_ERR_SET(TENV_ERR_VOL_NOT_MOUNTED), 0;
}

int TENVServiceNewVolumeDecide(const TENV_SERVICE_SETTING* pSetting, char* szBuf, int cbBuf)
{
    return SERVICEINewVolumeDecide(nullptr, pSetting, szBuf, cbBuf);
}
