/*
 * Maps a partition name, ignoring case, to its device path in gMtdDevices by scanning until the
 * null row. A null or unknown name is logged and gives null.
 */
#include <strings.h>
#include <syslog.h>

#include "updater/flash.h"
#include "updater/state.h"

const char* SzUPDTGetDeviceByName(const char* pszName)
{
    if (pszName == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return nullptr;
    }
    for (const UPDT_MTD_DEVICE* row = gMtdDevices; row->pszName != nullptr; ++row) {
        if (strcasecmp(row->pszName, pszName) == 0) {
            return row->pszDevice;
        }
    }
    syslog(LOG_ERR, "%s(%d): unknown partition name [%s]", __func__, __LINE__, pszName);
    return nullptr;
}
