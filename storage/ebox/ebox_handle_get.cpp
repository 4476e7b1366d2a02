#include <cstring>

#include "core/err.h"
#include "ebox_internal.h"

int EBOXIHandleInit(EBOX_HANDLE* h, const char* szHostPath, int hostNo)
{
    memset(h, 0, sizeof *h);
    h->hostNo = hostNo;
    h->semId = -1;
    return EBOXIHostFilePath(h->szInfoPath, szHostPath, EBOX_INFO_FILE) &&
           EBOXIHostFilePath(h->szGpioPath, szHostPath, EBOX_GPIO_FILE);
}

int TENVEBoxHandleGet(const char* szHostPath, EBOX_HANDLE* pHandle, int hostNo)
{
    if (szHostPath == nullptr || pHandle == nullptr || !TENVEBoxHostHasPM(szHostPath)) {
        return 0;
    }
    if (!EBOXIHandleInit(pHandle, szHostPath, hostNo)) {
        return 0;
    }
    char deviceId[EBOX_ID_MAX], emid[EBOX_ID_MAX], unique[EBOX_ID_MAX];
    if (!EBOXIInfoKeyGet(pHandle, "deviceid", deviceId, sizeof deviceId) ||
        !EBOXIInfoKeyGet(pHandle, "EMID", emid, sizeof emid) ||
        !EBOXIInfoKeyGet(pHandle, "Unique", unique, sizeof unique)) {
        return 0;
    }
    bool chained = strcmp(emid, "0") != 0;
    switch (EBOXIChipFamily(deviceId)) {
    case EBOXI_FAMILY_3XXX:
        EBOXIFill3xxx(pHandle, chained, unique);
        break;
    case EBOXI_FAMILY_9705:
        EBOXIFill9705(pHandle, chained);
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
