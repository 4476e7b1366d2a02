#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "core/conf.h"
#include "core/err.h"
#include "storage/usb.h"

int TENVUSBIGetNumByName(const char* szDev, int* pBusNum, int* pDevNum)
{
    TLIBC_CHECK_ARG(szDev != nullptr && pBusNum != nullptr && pDevNum != nullptr, -1);
    char value[256];
    if (TLIBCFileGetKeyValue(TENV_USB_TAB, szDev, value, sizeof(value), 0) <= 0) {
        syslog(LOG_ERR, "%s(%d): fail to get the value for key [%s]", "TENVUSBIGetNumByName", __LINE__, szDev);
        return -1;
    }
    // ".../<bus>/<device>": the last part is the device, the one before it the bus.
    char* slash = strrchr(value, '/');
    char* dev = slash != nullptr ? slash + 1 : nullptr;
    if (slash != nullptr) {
        *slash = '\0';
        slash = strrchr(value, '/');
    }
    if (slash == nullptr) {
        syslog(LOG_ERR, "%s(%d): format error, szValue = [%s]", "TENVUSBIGetNumByName", __LINE__, value);
        return -1;
    }
    *pBusNum = atoi(slash + 1);
    *pDevNum = atoi(dev);
    return 0;
}
