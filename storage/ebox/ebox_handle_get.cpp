/*
 * Builds a chip handle for a SCSI host folder. It clears the handle, sets its file paths and reads
 * the chip's device id, EMID and Unique keys. It then fills the operation table by chip family,
 * and a non-"0" EMID marks the chip as chained. A failed semaphore lookup is only logged with
 * semId left at -1, and the handle still counts as got.
 */
#include <cstring>

#include "core/err.h"
#include "ebox_internal.h"

namespace qvx::ebox {

int HandleInit(EBOX_HANDLE* h, const char* szHostPath, int hostNo)
{
    // Zeroing leaves every operation slot null until a Fill call sets it.
    memset(h, 0, sizeof *h);
    h->hostNo = hostNo;
    h->semId = -1;
    return HostFilePath(h->szInfoPath, szHostPath, EBOX_INFO_FILE) &&
           HostFilePath(h->szGpioPath, szHostPath, EBOX_GPIO_FILE);
}

}  // namespace qvx::ebox

int TENVEBoxHandleGet(const char* szHostPath, EBOX_HANDLE* pHandle, int hostNo)
{
    if (szHostPath == nullptr || pHandle == nullptr || !TENVEBoxHostHasPM(szHostPath)) {
        return 0;
    }
    if (!qvx::ebox::HandleInit(pHandle, szHostPath, hostNo)) {
        return 0;
    }
    char deviceId[EBOX_ID_MAX], emid[EBOX_ID_MAX], unique[EBOX_ID_MAX];
    if (!EBOXIInfoKeyGet(pHandle, "deviceid", deviceId, sizeof deviceId) ||
        !EBOXIInfoKeyGet(pHandle, "EMID", emid, sizeof emid) ||
        !EBOXIInfoKeyGet(pHandle, "Unique", unique, sizeof unique)) {
        return 0;
    }
    bool chained = strcmp(emid, "0") != 0;
    switch (qvx::ebox::ChipFamily(deviceId)) {
    case qvx::ebox::Family::k3xxx:
        qvx::ebox::Fill3xxx(pHandle, chained, unique);
        break;
    case qvx::ebox::Family::k9705:
        qvx::ebox::Fill9705(pHandle, chained);
        break;
    default:
        return 0;
    }
    int semId = -1;
    if (!TENVEBox3xxxSemGet(pHandle, &semId)) {
        TLIBC_LOG_ERR("init public member Semid fail\n");
        pHandle->semId = -1;
    }
    return 1;
}
