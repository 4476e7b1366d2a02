/*
 * Fills a service's setting from its table row. It then adds whether the service is supported, its
 * relative folder name, the folder and volume its link points to, and whether that volume is USB
 * or SATA. Returns the link result, or -1.
 */
#include <cstdio>

#include "core/err.h"
#include "service/service_table.h"
#include "storage/volume_path.h"

int TENVServiceSettingGet(int id, TENV_SERVICE_SETTING* pSetting)
{
    TLIBC_CHECK_ARG(id >= 1 && id <= TENV_SERVICE_ID_MAX && pSetting != nullptr, -1);
    *pSetting = *qvx::services::Row(id);
    pSetting->bSupported = qvx::services::Supported(*pSetting);
    // A truncated name makes this call return a positive size, which also fails here.
    if (TENVServiceFolderPathGet(pSetting, pSetting->szFolderName, sizeof(pSetting->szFolderName)) != 0) {
        return -1;
    }
    int linked =
        TENVServiceVolumeGetByLink(pSetting->szLinkPath, pSetting->szFolderPath, sizeof(pSetting->szFolderPath),
                                   pSetting->szVolPath, sizeof(pSetting->szVolPath));
    if (linked < 0) {
        return -1;
    }
    pSetting->bLinked = linked;
    if (pSetting->szVolPath[0] != '\0') {
        VOL_NUM_INFO info{};
        if (TENVVolumePathTypeGet(pSetting->szVolPath, &info) < 0) {
            // A failed type lookup is only logged; bExternal keeps the row's value.
            TLIBC_LOG_ERR("Failed to check volume type: path=[%s], tenverr=0x%04X", pSetting->szVolPath, TLIBCErrGet());
        } else if (info.volType == VOL_TYPE_USB || info.volType == VOL_TYPE_SATA) {
            pSetting->bExternal = 1;
        }
    }
    return linked;
}
