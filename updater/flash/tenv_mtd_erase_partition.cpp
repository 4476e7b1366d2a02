/*
 * Erases a whole MTD device with one erase request over [0, size); a null device name is refused
 * with -1.
 */
#include <syslog.h>

#include "mtd_device.h"
#include "updater/flash.h"

int TENVMTDErasePartition(const char* pszDevice)
{
    if (pszDevice == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    return MtdWholeDeviceRequest(__func__, pszDevice, TENV_MTD_MEMERASE, "erase");
}
