/*
 * Returns a heap copy of a space's identifying UUID, chosen by space type. Pools use their volume
 * group's UUID; volume, iSCSI, SSD-cache and unused spaces go through UUIDOfVolume. The caller
 * frees the result with free. Null means failure, with the error code set.
 */
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "storage/lvm.h"
#include "storage/space.h"
#include "storage/vspace_layer.h"

static char* Dup(const char* text)
{
    char* out = strdup(text);
    if (out == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
    }
    return out;
}

// A volume, LUN, SSD cache or unused space: named by its disk, its logical
// volume or its first array.
static char* UUIDOfVolume(const SPACE_INFO* s)
{
    // deviceType 3 uses the path itself. deviceType 1, or a path that differs from the pool path,
    // asks LVM for the logical volume UUID. Otherwise the first RAID array's UUID is used.
    if (s->deviceType == 3) {
        return Dup(s->szPath);
    }
    if (s->deviceType == 1 || strcmp(s->szPath, s->szPoolPath) != 0) {
        char uuid[256] = "";
        return TENVLVMLVUUIDGet(s->szPath, uuid, sizeof uuid) == 0 ? Dup(uuid) : nullptr;
    }
    if (s->pRaidList == nullptr || s->pRaidList->pInfo == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), nullptr;
    }
    return Dup(s->pRaidList->pInfo->szUUID);
}

char* TENVSpaceUUIDGet(const SPACE_INFO* pSpace)
{
    TLIBC_CHECK_ARG(pSpace != nullptr, nullptr);
    switch (pSpace->type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
        return UUIDOfVolume(pSpace);
    case SPACE_TYPE_POOL:
        if (pSpace->pVGInfo == nullptr) {
            return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), nullptr;
        }
        return Dup(pSpace->pVGInfo->szUUID);
    default:
        TLIBC_LOG_ERR("Unknown space type: [%s]/[%d]", pSpace->szPath, static_cast<int>(pSpace->type));
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), nullptr;
    }
}
