#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "core/conf.h"
#include "core/err.h"
#include "storage/usb.h"
#include "root_file.h"

int TENVUSBIGetNumByName(const char* szDev, int* pBusNum, int* pDevNum)
{
    TLIBC_CHECK_ARG(szDev != nullptr && pBusNum != nullptr && pDevNum != nullptr, -1);
    char value[256];
    // The hot-plug table in /tmp counts only as root's own file.
    if (storage_file::ReadByName(TENV_USB_TAB, [&](const char* szName) {
            return TLIBCFileGetKeyValue(szName, szDev, value, sizeof(value), 0);
        }) <= 0) {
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
        // The value's text stays out of the log: it did not parse.
        syslog(LOG_ERR, "%s(%d): format error, a value of %zu bytes", "TENVUSBIGetNumByName", __LINE__, strlen(value));
        return -1;
    }
    *pBusNum = atoi(slash + 1);
    *pDevNum = atoi(dev);
    return 0;
}
