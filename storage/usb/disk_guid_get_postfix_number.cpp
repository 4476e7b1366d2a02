/*
 * Maps a GUID to its port number by searching the port type's map file for the key whose value
 * equals the GUID.
 */
#include <cstdlib>
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "storage/disk.h"
#include "storage/usb.h"

int TENVDiskGuidGetPostfixNumber(const char* szGuid, int* pNum, int portType)
{
    TLIBC_CHECK_ARG(szGuid != nullptr && pNum != nullptr, -1);
    *pNum = -1;
    const char* map = nullptr;
    if (portType == DISK_PORT_USB) {
        map = TENV_USB_NO_GUID_MAP;
    } else if (portType == DISK_PORT_ESATA) {
        map = TENV_SATA_NO_GUID_MAP;
    } else {
        TLIBC_LOG_ERR("DISK_PORT_TYPE unsupported %d", portType);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    qvx::SzHash pairs(512);
    qvx::SzList keys(512);
    if (!pairs || !keys) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    // A map that cannot be read fails here, with whatever error the read set.
    if (TLIBCFileGetPair(map, pairs.addr()) < 0 || TLIBCSzHashEnumKey(pairs.get(), keys.addr()) < 0) {
        return -1;
    }
    // The first matching key in enumeration order wins. If the same GUID appears under two
    // numbers, which one is returned depends on that order.
    for (int i = 0; i < keys.get()->nItem; ++i) {
        const char* key = TLIBCSzListGet(keys.get(), i);
        const char* value = TLIBCSzHashGetValue(pairs.get(), key);
        if (value != nullptr && strcmp(value, szGuid) == 0) {
            *pNum = atoi(key);
            return 0;
        }
    }
    // No match returns -1 without setting an error code.
    return -1;
}
