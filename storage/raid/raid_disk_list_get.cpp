/*
 * Collects the members of /dev/mdN from the kernel's sysfs entries under /sys/block/mdN/md/dev-*,
 * building one node per entry through TENVRAIDDiskCreate.
 */
#include <cstdio>
#include <glob.h>

#include "core/err.h"
#include "md_request.h"
#include "storage/err.h"
#include "storage/raid.h"
#include "storage_log.h"

int TENVRAIDDiskListGet(const char* szPath, RAID_DISK_LIST** ppList)
{
    TLIBC_CHECK_ARG(szPath != nullptr && ppList != nullptr, -1);
    int md = 0;
    if (!storage_md::MdNumber(szPath, &md)) {
        TENV_LOG_DEBUG("invalide path %s, errno=%m", szPath);
        return TLIBC_ERR_SET(TENV_ERR_BAD_PATH), -1;
    }
    char pattern[64];
    snprintf(pattern, sizeof pattern, "/sys/block/md%d/md/dev-*", md);
    glob_t g;
    int r = glob(pattern, 0, nullptr, &g);
    // An array with no member entries yields an empty list and success, not an error.
    if (r == GLOB_NOMATCH) {
        *ppList = nullptr;
        return 0;
    }
    if (r != 0) {
        TENV_LOG_DEBUG("failed to glob '%s', errno=%m", pattern);
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
    }
    RAID_DISK_LIST* list = nullptr;
    for (size_t i = 0; i < g.gl_pathc; ++i) {
        RAID_DISK_LIST* node = nullptr;
        // A member whose node cannot be built is left out while the rest still count; pushing at
        // the head reverses glob's sorted order.
        if (TENVRAIDDiskCreate(g.gl_pathv[i], &node) != 0) {
            TENV_LOG_DEBUG("Failed to create disk info from %s ,errno=0X%X", g.gl_pathv[i], TLIBCErrGet());
            continue;
        }
        TENVRAIDDiskListPush(&list, node);
    }
    globfree(&g);
    *ppList = list;
    return 0;
}
