// The keys of a port multiplier's "tenv_pm_info".
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "ebox_internal.h"

// Reads one key of the handle's info file into szBuf. It returns 1 only when the reader reports a
// non-empty value, and every getter below goes through it.
int EBOXIInfoKeyGet(EBOX_HANDLE* pHandle, const char* szKey, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(pHandle != nullptr && szKey != nullptr && szBuf != nullptr && cbBuf > 0, 0);
    // Cleared first so that a failed read leaves an empty string rather than old bytes.
    szBuf[0] = '\0';
    // The reader refuses a value longer than the buffer, so what lands here is
    // always whole and terminated.
    return TLIBCFileGetKeyValue(pHandle->szInfoPath, szKey, szBuf, cbBuf, 0) > 0 ? 1 : 0;
}

namespace qvx::ebox {

int VendorIdGet(EBOX_HANDLE* pHandle, char* szBuf, int cbBuf)
{
    return EBOXIInfoKeyGet(pHandle, "vendorid", szBuf, cbBuf);
}

int DeviceIdGet(EBOX_HANDLE* pHandle, char* szBuf, int cbBuf)
{
    // Demands room for a whole id, EBOX_ID_MAX bytes, although the key reader itself needs only
    // cbBuf > 0.
    TLIBC_CHECK_ARG(pHandle != nullptr && szBuf != nullptr && cbBuf >= EBOX_ID_MAX, 0);
    return EBOXIInfoKeyGet(pHandle, "deviceid", szBuf, cbBuf);
}

int DeviceListGet(EBOX_HANDLE* pHandle, char* szBuf, int cbBuf)
{
    // The disk list needs at least EBOX_DEVLIST_MAX bytes, the size that ReadHost and AppendDisks
    // pass.
    TLIBC_CHECK_ARG(pHandle != nullptr && szBuf != nullptr && cbBuf >= EBOX_DEVLIST_MAX, 0);
    return EBOXIInfoKeyGet(pHandle, "tenv_device_list", szBuf, cbBuf);
}

int HasDeviceList(EBOX_HANDLE* pHandle)
{
    TLIBC_CHECK_ARG(pHandle != nullptr, 0);
    // Length only: a list of any size counts.
    return TLIBCFileGetKeyValue(pHandle->szInfoPath, "tenv_device_list", nullptr, 0, 0) > 0 ? 1 : 0;
}

}  // namespace qvx::ebox

// The EMID is "0" on a unit's head chip and a chain position on chained ones.
int TENVEBoxHostInfoDeviceEmidGet(EBOX_HANDLE* pHandle, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(pHandle != nullptr && szBuf != nullptr && cbBuf >= EBOX_ID_MAX, 0);
    if (!EBOXIInfoKeyGet(pHandle, "EMID", szBuf, cbBuf)) {
        TLIBC_LOG_ERR("Failed to get EMID of host %u", static_cast<unsigned>(pHandle->hostNo));
        return 0;
    }
    return 1;
}

// "Unique" is the model's short name, which is looked up by family in the model table.
int TENVEBoxHostInfoDeviceUniqueGet(EBOX_HANDLE* pHandle, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(pHandle != nullptr && szBuf != nullptr && cbBuf >= EBOX_ID_MAX, 0);
    if (!EBOXIInfoKeyGet(pHandle, "Unique", szBuf, cbBuf)) {
        TLIBC_LOG_ERR("Failed to get Unique of host %u", static_cast<unsigned>(pHandle->hostNo));
        return 0;
    }
    return 1;
}
