/*
 * Tells whether a space record meets every criterion a filter sets. A NULL criterion is not
 * checked, so an empty filter matches any record, and NULL arguments match nothing. Disk and array
 * criteria search the record's RAID list, and volume group criteria fail on a record with no
 * volume group.
 */
#include <cstring>

#include "core/err.h"
#include "storage/disk.h"
#include "storage/space.h"

namespace {

bool ReferenceMatches(const SPACE_INFO* s, const char* ref)
{
    switch (s->type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
        return strcmp(s->szReference, ref) == 0;
    case SPACE_TYPE_POOL:
        // A pool's reference is its own path, which names no volume.
        return false;
    default:
        TLIBC_LOG_ERR("bad space type: %d", static_cast<int>(s->type));
        return false;
    }
}

bool DiskMatches(const SPACE_INFO* s, const char* disk)
{
    switch (s->deviceType) {
    // These device types are array based: the disk must be a member of one of the record's arrays.
    case 1:
    case 2:
    case 4:
    case 5:
    case 6: {
        RAID_SEARCH search{};
        search.szPath = disk;
        search.mode = RAID_SEARCH_DISK;
        return TENVRAIDListSearch(s->pRaidList, &search, nullptr) == 1;
    }
    // Both sides are cut to their whole disk, so any partition of the space's disk matches.
    case 3: {
        char a[64];
        char b[64];
        return TENVDiskPartitionNumRemove(disk, a, sizeof(a)) == 0 &&
               TENVDiskPartitionNumRemove(s->szPath, b, sizeof(b)) == 0 && strcmp(a, b) == 0;
    }
    // Any other device type matches every disk.
    default:
        return true;
    }
}

bool ArrayMatches(const SPACE_INFO* s, const char* array)
{
    RAID_SEARCH search{};
    search.szPath = array;
    search.mode = RAID_SEARCH_ARRAY;
    return TENVRAIDListSearch(s->pRaidList, &search, nullptr) == 1;
}

}  // namespace

int TENVSpaceFilterMatch(const SPACE_FILTER* pFilter, const SPACE_INFO* pInfo)
{
    if (pFilter == nullptr || pInfo == nullptr) {
        return 0;
    }
    const SPACE_FILTER& f = *pFilter;
    const SPACE_INFO* s = pInfo;
    const LVM_VG_INFO* vg = s->pVGInfo;
    bool match = (f.szReference == nullptr || ReferenceMatches(s, f.szReference)) &&
                 (f.szPath == nullptr || strcmp(s->szPath, f.szPath) == 0) &&
                 (f.szDisk == nullptr || DiskMatches(s, f.szDisk)) &&
                 (f.szVGPath == nullptr || (vg != nullptr && strcmp(vg->szPath, f.szVGPath) == 0)) &&
                 (f.szVGUUID == nullptr || (vg != nullptr && strcmp(vg->szUUID, f.szVGUUID) == 0)) &&
                 (f.szRaidPath == nullptr || ArrayMatches(s, f.szRaidPath)) &&
                 (f.szPoolPath == nullptr ||
                  (strcmp(s->szPoolPath, s->szPath) != 0 && strcmp(s->szPoolPath, f.szPoolPath) == 0)) &&
                 (f.pBuildState == nullptr || s->buildState == *f.pBuildState) &&
                 (f.pTypeMask == nullptr || (s->type & static_cast<uint32_t>(*f.pTypeMask)) != 0);
    return match ? 1 : 0;
}
