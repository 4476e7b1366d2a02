/*
 * Reads a RAID's UUID from the superblock of the first disk in its info list and copies it into
 * the caller's buffer. It returns 1 on success, the info call's own result when that is not 1
 * (logged only when negative), and -1 otherwise.
 */
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/err.h"
#include "storage/err.h"
#include "storage/raid.h"

int TENVRAIDUUIDGet(const char* szPath, char* szUUID, int cbUUID)
{
    TLIBC_CHECK_ARG(szPath != nullptr && szUUID != nullptr && cbUUID > 0, -1);
    RAID_INFO* raw = nullptr;
    int r = TENVRAIDInfoGet(szPath, &raw);
    if (r != 1) {
        if (r < 0) {
            TLIBC_LOG_ERR("Failed to get RAID info [%s], ret = %d", szPath, r);
        }
        return r;
    }
    // From here on, every return frees the info through TENVRAIDInfoFree.
    std::unique_ptr<RAID_INFO, decltype(&TENVRAIDInfoFree)> info(raw, TENVRAIDInfoFree);
    if (info->pDiskList == nullptr) {
        return TLIBC_ERR_SET(TENV_ERR_NO_MEMBER), -1;
    }
    RAID_SB_INFO sb{};
    r = TENVRAIDSuperblockGet(info->pDiskList->szPath, &sb);
    if (r != 1) {
        TLIBC_LOG_ERR("Disk [%s] in RAID [%s] has no RAID superblock, ret=%d", info->pDiskList->szPath, szPath, r);
        return -1;
    }
    int n = snprintf(szUUID, static_cast<size_t>(cbUUID), "%s", sb.szUUID);
    if (n < 0 || n >= cbUUID) {
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
    }
    return 1;
}
