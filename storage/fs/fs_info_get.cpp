/*
 * Gets the FS_INFO of a single mount point by putting it alone in a list and passing that list to
 * FSInfoGetAll, then keeping slot 0 of the returned array.
 */
#include "core/err.h"
#include "qvx/raii.h"
#include "storage/fs.h"

int FSInfoGet(const char* szMountPoint, FS_INFO** ppInfo)
{
    if (szMountPoint == nullptr || ppInfo == nullptr) {
        TLIBC_LOG_ERR("bad parameter");
        return -1;
    }
    *ppInfo = nullptr;
    qvx::SzList list(512);
    if (!list) {
        return -1;
    }
    if (TLIBCSzListPush(list.addr(), szMountPoint) < 0) {
        return -1;
    }
    FS_INFO** raw = nullptr;
    int made = FSInfoGetAll(list.get(), &raw);
    qvx::Malloced<FS_INFO*> slots(raw);
    if (made < 0) {
        return -1;
    }
    if (!slots) {
        TLIBC_LOG_ERR("FSInfoGetAll(): rgpFSInfo is NULL");
        return -1;
    }
    *ppInfo = slots.get()[0];
    return made;
}
