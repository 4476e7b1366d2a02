#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "services/time.h"

namespace {

// The zone read under the settings lock; the lock goes again on every path.
int ReadZone(char* szBuf, int cbBuf, int* pcbNeeded)
{
    if (pcbNeeded == nullptr || (szBuf == nullptr && cbBuf != 0)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    char zone[256];
    int n = TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "timezone", zone, sizeof(zone), 0);
    *pcbNeeded = n;
    if (n <= 0) {
        return -1;
    }
    if (szBuf == nullptr) {
        return 0;
    }
    if (cbBuf < n) {
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
    }
    memcpy(szBuf, zone, static_cast<size_t>(n));
    return 0;
}

}  // namespace

int TENVZoneGet(char* szBuf, int cbBuf, int* pcbNeeded)
{
    if (TLIBCFileLock(TLIBC_LOCK_TENVINFO | LOCK_SH | LOCK_NB, 5) != 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_LOCK), -1;
    }
    int rc = ReadZone(szBuf, cbBuf, pcbNeeded);
    if (TLIBCFileUnlock(TLIBC_LOCK_TENVINFO) != 0) {
        TLIBC_LOG_ERR("unlock of the settings failed");
        // A failure of the read is the one reported.
        if (rc == 0) {
            return TLIBC_ERR_SET(TLIBC_ERR_UNLOCK), -1;
        }
    }
    return rc;
}
