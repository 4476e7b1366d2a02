/*
 * Finds the port number of a USB or eSATA device by first looking up its GUID in the hot-plug
 * table for that port type, then mapping the GUID to a number.
 */
#include <cerrno>

#include "core/conf.h"
#include "core/err.h"
#include "storage/disk.h"
#include "storage/usb.h"
#include "root_file.h"

int TENVDiskDevGetPostfixNumber(const char* szDev, int* pNum, int portType)
{
    TLIBC_CHECK_ARG(szDev != nullptr && pNum != nullptr, -1);
    *pNum = -1;
    const char* table = nullptr;
    if (portType == DISK_PORT_USB) {
        table = TENV_USB_GUID_TAB;
    } else if (portType == DISK_PORT_ESATA) {
        table = TENV_SATA_GUID_TAB;
    } else {
        TLIBC_LOG_ERR("DISK_PORT_TYPE unsupported %d", portType);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    char guid[257];
    // The hot-plug table in /tmp counts only as root's own file.
    if (storage_file::ReadByName(table, [&](const char* szName) {
            return TLIBCFileGetKeyValue(szName, szDev, guid, sizeof(guid), 0);
        }) <= 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), -1;
    }
    return TENVDiskGuidGetPostfixNumber(guid, pNum, portType);
}
