// The unit handle: one set of operations for the whole unit, dispatching to
// the chain of chip handles behind it.
#include <cstdlib>

#include "core/err.h"
#include "ebox_internal.h"

int TENVEBoxUnitHandleGet(const char* szHostPath, EBOX_HANDLE* pHandle, int hostNo)
{
    if (szHostPath == nullptr || pHandle == nullptr) {
        return 0;
    }
    if (!qvx::ebox::HandleInit(pHandle, szHostPath, hostNo)) {
        return 0;
    }
    char deviceId[EBOX_ID_MAX];
    if (!EBOXIInfoKeyGet(pHandle, "deviceid", deviceId, sizeof deviceId) ||
        qvx::ebox::ChipFamily(deviceId) == qvx::ebox::Family::kNone) {
        return 0;
    }
    qvx::ebox::FillUnit(pHandle);
    int semId = -1;
    if (!TENVEBox3xxxSemGet(pHandle, &semId)) {
        TLIBC_LOG_ERR("init public member Semid fail\n");
        pHandle->semId = -1;
    }
    pHandle->pNext = static_cast<EBOX_HANDLE*>(calloc(1, sizeof(EBOX_HANDLE)));
    return pHandle->pNext != nullptr ? 1 : 0;
}
