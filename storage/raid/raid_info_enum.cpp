/*
 * Lists every detected md array and reads its record, pushing each into a RAID_LIST and returning
 * how many were added. Arrays that vanish between listing and reading are skipped; any other read
 * failure frees everything gathered and fails the whole call.
 */
#include "core/err.h"
#include "qvx/raii.h"
#include "storage/err.h"
#include "storage/raid.h"
#include "storage_log.h"

int TENVRAIDInfoEnum(RAID_LIST** ppList)
{
    TLIBC_CHECK_ARG(ppList != nullptr, -1);
    qvx::SzList paths(128);
    if (!paths) {
        TLIBC_LOG_ERR("Failed to allocate list, errno=0x%X.\n", TLIBCErrGet());
        return -1;
    }
    if (TENVRAIDPathEnum(paths.addr()) != 0) {
        TLIBC_LOG_ERR("failed to enum RAID Path");
        return -1;
    }
    RAID_LIST* list = nullptr;
    int count = 0;
    for (int i = 0; i < paths.get()->nItem; ++i) {
        const char* path = TLIBCSzListGet(paths.get(), i);
        RAID_INFO* info = nullptr;
        int r = TENVRAIDInfoGet(path, &info);
        if (r == 0) {
            continue;  // gone since it was listed
        }
        if (r < 0) {
            int code = TLIBCErrGet();
            // These codes come from a path that is not /dev/mdN, a failed open, or the rebuild
            // request's ENODEV, and all are read as the array being gone.
            if (code == TENV_ERR_BAD_PATH || code == TLIBC_ERR_OPEN || code == TENV_ERR_NO_VOLUME) {
                TENV_LOG_DEBUG("RAID not exist %s", path);
                continue;
            }
            TLIBC_LOG_ERR("Failed to get RAID information %s, errno=0X%X", path, code);
            TLIBC_LOG_ERR("failed to enum RAID info");
            TENVRAIDListFree(list);
            return -1;
        }
        if (TENVRAIDListPush(&list, info) != 0) {
            TENVRAIDInfoFree(info);
            TENVRAIDListFree(list);
            return -1;
        }
        ++count;
    }
    *ppList = list;
    // With no arrays the list stays null and 0 is returned.
    return count;
}
