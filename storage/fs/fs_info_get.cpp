#include <cstdlib>

#include "core/err.h"
#include "storage/fs.h"

int FSInfoGet(const char* szMountPoint, FS_INFO** ppInfo)
{
    if (szMountPoint == nullptr || ppInfo == nullptr) {
        TLIBC_LOG_ERR("bad parameter");
        return -1;
    }
    *ppInfo = nullptr;
    TLIBSZLIST* list = TLIBCSzListAlloc(512);
    if (list == nullptr) {
        return -1;
    }
    if (TLIBCSzListPush(&list, szMountPoint) < 0) {
        TLIBCSzListFree(list);
        return -1;
    }
    FS_INFO** slots = nullptr;
    int made = FSInfoGetAll(list, &slots);
    TLIBCSzListFree(list);
    if (made < 0) {
        return -1;
    }
    if (slots == nullptr) {
        TLIBC_LOG_ERR("FSInfoGetAll(): rgpFSInfo is NULL");
        return -1;
    }
    *ppInfo = slots[0];
    free(slots);
    return made;
}

void FSInfoFree(FS_INFO* pInfo) { free(pInfo); }
