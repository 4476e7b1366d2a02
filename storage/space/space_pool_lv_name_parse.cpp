/*
 * Maps a logical volume name back to the space reference it serves and its kind. For example,
 * "volume_3" gives "/volume3", an "iscsi_<n>" name is looked up in the pool metadata, and the
 * metadata area itself gives kind 0.
 */
#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "storage/pool_meta.h"
#include "storage/space_map_dump.h"

int TENVSpacePoolLVNameParse(const SPACE_POOL_LV_INPUT* pInput, char* szRef, int cbRef, int* pKind)
{
    if (pInput == nullptr || pInput->szLVName == nullptr || szRef == nullptr || cbRef <= 0 || pKind == nullptr) {
        TLIBC_LOG_ERR("bad parameters");
        return -1;
    }
    const char* name = pInput->szLVName;
    if (strcmp(name, "lv") == 0) {
        // The one logical volume of a volume space on LVM serves the space.
        if (pInput->pBlock == nullptr) {
            TLIBC_LOG_ERR("bad parameters");
            return -1;
        }
        *pKind = pInput->pBlock->spaceType;
        snprintf(szRef, static_cast<size_t>(cbRef), "%s", pInput->pBlock->szReference);
        return 0;
    }
    if (strncmp(name, "volume_", 7) == 0) {
        *pKind = LVM_LV_KIND_VOLUME;
        snprintf(szRef, static_cast<size_t>(cbRef), "/volume%s", name + 7);
        return 0;
    }
    // The reference is written into szRef by the metadata lookup, which succeeds only when it
    // returns 1.
    if (strncmp(name, "iscsi_", 6) == 0) {
        SpacePoolMetaSelector sel{name, nullptr};
        if (pInput->szVGPath == nullptr || TENVSpacePoolMetaGet(pInput->szVGPath, &sel, szRef, cbRef) != 1) {
            TLIBC_LOG_ERR("failed to get pool meta from '%s', key: '%s'", pInput->szVGPath ? pInput->szVGPath : "",
                          name);
            return -1;
        }
        *pKind = LVM_LV_KIND_ISCSI;
        return 0;
    }
    // szRef is left untouched here; only the kind is set.
    if (strcmp(name, SPACE_POOL_META_AREA_NAME) == 0) {
        *pKind = 0;
        return 0;
    }
    TLIBC_LOG_ERR("Unknown lv name '%s'", name);
    return -1;
}
