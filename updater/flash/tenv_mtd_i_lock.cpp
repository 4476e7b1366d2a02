/*
 * Locks or unlocks a whole MTD device with one request over [0, size). A nonzero fLock locks and
 * zero unlocks; TENVMTDUnlockPartition is the unlock shorthand.
 */
#include <syslog.h>

#include "mtd_device.h"
#include "updater/flash.h"

int TENVMTDILock(const char* pszDevice, int fLock)
{
    if (pszDevice == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    return MtdWholeDeviceRequest(__func__, pszDevice, fLock ? TENV_MTD_MEMLOCK : TENV_MTD_MEMUNLOCK, "lock/unlock");
}

int TENVMTDUnlockPartition(const char* pszDevice) { return TENVMTDILock(pszDevice, 0); }
