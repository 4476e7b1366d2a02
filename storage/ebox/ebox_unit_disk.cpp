// The disks of a unit: every chip of the chain contributes its slots and its
// device list.
#include <cstring>

#include "core/err.h"
#include "ebox_internal.h"

int TENVEBoxUnitDiskCountGet(EBOX_HANDLE* pHandle)
{
    TLIBC_CHECK_ARG(pHandle != nullptr, -1);
    int total = 0;
    for (EBOX_HANDLE* c = pHandle->pNext; c != nullptr; c = c->pNext) {
        if (c->MaxDiskGet == nullptr) {
            continue;
        }
        int n = c->MaxDiskGet(c);
        if (n < 0) {
            TLIBC_LOG_ERR("failed to get disk number of host %u", static_cast<unsigned>(c->hostNo));
            return -1;
        }
        total += n;
    }
    return total;
}

int TENVEBoxUnitDiskPathGet(EBOX_HANDLE* pHandle, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(pHandle != nullptr && szBuf != nullptr && cbBuf >= EBOX_DEVLIST_MAX, 0);
    szBuf[0] = '\0';
    size_t used = 0;
    for (EBOX_HANDLE* c = pHandle->pNext; c != nullptr; c = c->pNext) {
        if (c->DeviceListGet == nullptr) {
            continue;
        }
        char part[EBOX_DEVLIST_MAX];
        if (!c->DeviceListGet(c, part, sizeof part)) {
            TLIBC_LOG_ERR("Failed to get disk path of Host %u", static_cast<unsigned>(c->hostNo));
            return 0;
        }
        // The lists are written one after the other; one byte always stays
        // for the terminating NUL, and what does not fit is cut off.
        size_t room = static_cast<size_t>(cbBuf) - 1 - used;
        size_t n = strnlen(part, sizeof part);
        if (n > room) {
            n = room;
        }
        memcpy(szBuf + used, part, n);
        used += n;
        szBuf[used] = '\0';
    }
    return 1;
}
