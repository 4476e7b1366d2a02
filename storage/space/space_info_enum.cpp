/*
 * Builds the list of storage spaces that pass a filter. Each space in the map file is copied, and
 * a pool is also split into one record per logical volume. Build-job records are then merged in,
 * jobs creating spaces the map does not yet know are added, and records the filter rejects are
 * dropped. MayMatch prunes map entries before any copy; Keep and AddPool filter each record, and
 * Merge filters again after job data has changed the records. The volume records of one pool share
 * a reference-counted group and array list through PoolShare, so the list must be freed with
 * TENVSpaceInfoListFree.
 */
#include <cstring>

#include "core/err.h"
#include "space_enum_internal.h"
#include "storage/space_map.h"
#include "storage/vspace_layer.h"
#include "storage_log.h"

namespace {

// Puts rec at the end of the result when it matches, else frees it.
void Keep(const SPACE_FILTER* f, SPACE_INFO** ppOut, SPACE_INFO* rec)
{
    // Only an exact result of 1 counts as a match; any other value, including an error, frees the
    // record.
    if (TENVSpaceFilterMatch(f, rec) == 1) {
        TENVSpaceInfoPush(ppOut, rec);
    } else {
        TENVSpaceInfoListFree(rec);
    }
}

// The pool's volume group and arrays, shared by the records of its logical
// volumes: the first holder gets a copy of each, every later one a reference.
struct PoolShare {
    // Stays null until Share first succeeds, and is reset to null together with raids if either
    // first copy fails.
    LVM_VG_INFO* vg = nullptr;
    RAID_LIST* raids = nullptr;
};

// Deep-copies each array into a new list in the same order; on any failed copy or push it frees
// what was built and returns nullptr, so a caller never gets a partial list.
RAID_LIST* RaidListDup(const RAID_LIST* src)
{
    RAID_LIST* out = nullptr;
    for (const RAID_LIST* r = src; r != nullptr; r = r->next) {
        RAID_INFO* dup = TENVRAIDInfoDup(r->pInfo);
        if (dup == nullptr || TENVRAIDListPush(&out, dup) != 0) {
            TENVRAIDInfoFree(dup);
            TENVRAIDListFree(out);
            return nullptr;
        }
    }
    return out;
}

// memcpy takes the scalar fields, but the copy's own PV list pointer is saved before and restored
// after, and pLVList is cleared. This keeps vg holding no pointer into src when it is freed on a
// later failure; refCount starts at 1 for the first holder.
LVM_VG_INFO* VGShareCopy(const LVM_VG_INFO* src)
{
    LVM_VG_INFO* vg = TENVLVMVGInfoAlloc();
    if (vg == nullptr) {
        return nullptr;
    }
    TLIBSZLIST* pvs = vg->pPVList;
    memcpy(vg, src, sizeof *vg);
    vg->refCount = 1;
    vg->pPVList = pvs;
    vg->pLVList = nullptr;
    for (int i = 0; i < src->pPVList->nItem; ++i) {
        if (TLIBCSzListPush(&vg->pPVList, TLIBCSzListGet(src->pPVList, i)) < 0) {
            TENVLVMVGInfoFree(vg);
            return nullptr;
        }
    }
    if (src->pLVList != nullptr && (vg->pLVList = TENVLVMLVInfoListDup(src->pLVList)) == nullptr) {
        TENVLVMVGInfoFree(vg);
        return nullptr;
    }
    return vg;
}

// Gives w one reference of the pool's group and arrays; false when the first
// copies cannot be made.
bool Share(const SPACE_INFO* pool, PoolShare* share, SPACE_INFO* w)
{
    // The first volume to pass makes both copies; if either fails, both are freed and share is
    // reset, so the next volume tries again from scratch.
    if (share->vg == nullptr) {
        share->vg = VGShareCopy(pool->pVGInfo);
        share->raids = RaidListDup(pool->pRaidList);
        if (share->vg == nullptr || share->raids == nullptr) {
            TENVLVMVGInfoFree(share->vg);
            TENVRAIDListFree(share->raids);
            *share = {};
            return false;
        }
    } else {
        // Later volumes add one reference to each shared object instead of copying; each record's
        // free drops one.
        ++share->vg->refCount;
        ++share->raids->refCount;
    }
    w->pVGInfo = share->vg;
    w->pRaidList = share->raids;
    return true;
}

// A pool's logical volumes as spaces of their own, then the pool.
void AddPool(const SPACE_FILTER* f, const SPACE_INFO* map, SPACE_INFO** ppOut)
{
    SPACE_INFO* pool = storage_space::SpaceICopy(map, true);
    if (pool == nullptr) {
        return;
    }
    // A pool without its group or arrays has nothing to split or share, so neither it nor any
    // volume record is returned.
    if (pool->pVGInfo == nullptr || pool->pRaidList == nullptr) {
        TENVSpaceInfoListFree(pool);
        return;
    }
    PoolShare share;
    for (const LVM_LV_INFO* lv = pool->pVGInfo->pLVList; lv != nullptr; lv = lv->next) {
        SPACE_INFO* w = storage_space::SpaceICopy(pool, false);
        if (w == nullptr) {
            continue;
        }
        // Each volume record takes its type, size, reference and path from its LV entry; group and
        // arrays come only through Share once it passes the filter.
        w->type = static_cast<uint32_t>(lv->kind);
        w->size = lv->size;
        storage_space::SpaceIText(w->szReference, sizeof w->szReference, lv->szReference);
        storage_space::SpaceIText(w->szPath, sizeof w->szPath, lv->szPath);
        // The filter runs before Share, so a rejected volume takes no reference.
        if (TENVSpaceFilterMatch(f, w) == 1 && Share(pool, &share, w)) {
            TENVSpaceInfoPush(ppOut, w);
        } else {
            TENVSpaceInfoListFree(w);
        }
    }
    // The pool record is appended after all of its volumes.
    Keep(f, ppOut, pool);
}

// Whether the map's space (or, for a pool, one of its volumes) can pass the
// filter's path, reference and type: a space that cannot is not copied at
// all, so that a lookup of one space reads no other space's arrays and group.
bool MayMatch(const SPACE_FILTER* f, const SPACE_INFO* map)
{
    const bool pool = map->type == SPACE_TYPE_POOL;
    // Example: with group path /dev/vg1, the filter path /dev/vg1/lv5 keeps the pool because the
    // prefix is followed by '/', while /dev/vg10 fails on the '0' after the prefix.
    if (f->szPath != nullptr && strcmp(f->szPath, map->szPath) != 0) {
        // A pool's volumes lie in its group's folder.
        const char* group = pool && map->pVGInfo != nullptr ? map->pVGInfo->szPath : nullptr;
        const size_t n = group != nullptr ? strlen(group) : 0;
        if (group == nullptr || strncmp(f->szPath, group, n) != 0 || f->szPath[n] != '/') {
            return false;
        }
    }
    if (f->szReference != nullptr) {
        // A pool matches a reference only through one of its volumes; its own reference is not
        // compared.
        bool any = !pool && strcmp(f->szReference, map->szReference) == 0;
        for (const LVM_LV_INFO* lv = pool && map->pVGInfo != nullptr ? map->pVGInfo->pLVList : nullptr;
             lv != nullptr && !any; lv = lv->next) {
            any = strcmp(f->szReference, lv->szReference) == 0;
        }
        if (!any) {
            return false;
        }
    }
    if (f->pTypeMask != nullptr) {
        const uint32_t mask = static_cast<uint32_t>(*f->pTypeMask);
        // A pool stands for itself and the volume and iSCSI records it splits into, so any of
        // those bits in the mask keeps it.
        const uint32_t kinds = pool ? SPACE_TYPE_POOL | SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI : map->type;
        if ((mask & kinds) == 0) {
            return false;
        }
    }
    return true;
}

// Identity of job record j with result record r, chosen by j's type: volumes and LUNs by
// reference, pools and unused spaces by path, and any cache job matches any cache record. Other
// types match nothing.
bool SameSpace(const SPACE_INFO* j, const SPACE_INFO* r)
{
    switch (j->type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
        return strcmp(j->szReference, r->szReference) == 0;
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_UNUSED:
        return strcmp(j->szPath, r->szPath) == 0;
    case SPACE_TYPE_SSD_CACHE:
        return r->type == SPACE_TYPE_SSD_CACHE;
    default:
        return false;
    }
}

// r takes j's build-progress block; its own flags stay unless j has some.
void TakeBlock(const SPACE_INFO* j, SPACE_INFO* r)
{
    if (j->flags >= 1) {
        r->flags = j->flags;
    }
    r->buildState = j->buildState;
    r->buildTask = j->buildTask;
    r->step = j->step;
    r->done = j->done;
    r->total = j->total;
    r->pid = j->pid;
}

// Task codes whose jobs may stand for a space the map does not hold yet; Merge moves such jobs
// into the result.
bool CreatingTask(int task) { return task == 1 || task == 2 || task == 15 || task == 17; }

void Merge(const SPACE_FILTER* f, SPACE_INFO** ppJobs, SPACE_INFO** ppOut)
{
    // Jobs are applied in list order, so a later job's block overwrites one an earlier job set on
    // the same record.
    for (const SPACE_INFO* j = *ppJobs; j != nullptr; j = j->next) {
        for (SPACE_INFO* r = *ppOut; r != nullptr; r = r->next) {
            // The pool-path test lets a pool's job reach the records of that pool's volumes; the
            // empty-path check keeps path-less jobs from matching records whose pool path is
            // empty.
            if ((r->type == SPACE_TYPE_POOL && SameSpace(j, r)) ||
                (j->szPath[0] != '\0' && strcmp(j->szPath, r->szPoolPath) == 0)) {
                TakeBlock(j, r);
            }
        }
        for (SPACE_INFO* r = *ppOut; r != nullptr; r = r->next) {
            if (r->type != SPACE_TYPE_POOL && SameSpace(j, r)) {
                TakeBlock(j, r);
            }
        }
    }
    // Spaces being created before the map knows them move to the result.
    for (SPACE_INFO** pj = ppJobs; *pj != nullptr;) {
        SPACE_INFO* j = *pj;
        bool known = false;
        // known is tested against the result as it grows, so of two creating jobs for one space
        // only the first moves.
        for (const SPACE_INFO* r = *ppOut; r != nullptr && !known; r = r->next) {
            known = SameSpace(j, r);
        }
        // Relinking *pj takes the job out of the caller's job list, so only the result frees it;
        // pj stays put because *pj is now the next job.
        if (CreatingTask(j->buildTask) && !known) {
            *pj = j->next;
            j->next = nullptr;
            TENVSpaceInfoPush(ppOut, j);
        } else {
            pj = &j->next;
        }
    }
    // Job blocks and moved jobs can change what passes, so every record is tested again and
    // rejected ones are unlinked and freed one at a time.
    for (SPACE_INFO** pr = ppOut; *pr != nullptr;) {
        SPACE_INFO* r = *pr;
        if (TENVSpaceFilterMatch(f, r) == 1) {
            pr = &r->next;
        } else {
            *pr = r->next;
            r->next = nullptr;
            TENVSpaceInfoListFree(r);
        }
    }
}

}  // namespace

// Returns the record count, or -1 on bad arguments or when the map file or job records cannot be
// read; *ppList must be null on entry and is set only on success.
int TENVSpaceInfoEnum(const SPACE_FILTER* pFilter, SPACE_INFO** ppList)
{
    if (pFilter == nullptr || ppList == nullptr || *ppList != nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    // A layer device given as the space path stands for the space below it.
    SPACE_FILTER f = *pFilter;
    // f.szPath may point into below, so below must outlive every use of f; if the layer lookup
    // fails, the given path is kept.
    char below[128];
    if (f.szPath != nullptr && TENVVSpaceLayerSpacePathGet(f.szPath, below, sizeof below) == 0) {
        f.szPath = below;
    }

    SPACE_INFO* map = nullptr;
    if (TENVSpaceMapFileParse(SPACE_MAP_FILE, &map) < 0) {
        TLIBC_LOG_ERR("failed to parse spaces of %s", SPACE_MAP_FILE);
        TLIBC_LOG_ERR("Failed to enum spaces from mapping file");
        return -1;
    }
    SPACE_INFO* out = nullptr;
    // Entry types other than the five handled are logged and skipped.
    for (const SPACE_INFO* m = map; m != nullptr; m = m->next) {
        if (!MayMatch(&f, m)) {
            continue;
        }
        switch (m->type) {
        case SPACE_TYPE_VOLUME:
        case SPACE_TYPE_ISCSI:
        case SPACE_TYPE_SSD_CACHE:
        case SPACE_TYPE_UNUSED:
            if (SPACE_INFO* r = storage_space::SpaceICopy(m, true)) {
                Keep(&f, &out, r);
            }
            break;
        case SPACE_TYPE_POOL:
            AddPool(&f, m, &out);
            break;
        default:
            TLIBC_LOG_ERR("bad space type: %s(%d) ", m->szPath, m->type);
        }
    }
    TENVSpaceInfoListFree(map);

    SPACE_INFO* jobs = nullptr;
    if (storage_space::SpaceIJobRecordsGet(&jobs) != 0) {
        TLIBC_LOG_ERR("Failed to enum spaces from building file");
        TENVSpaceInfoListFree(out);
        return -1;
    }
    Merge(&f, &jobs, &out);

    int count = 0;
    // Each record is counted whether or not its virtual-space check passes; a failed check is only
    // logged.
    for (SPACE_INFO* r = out; r != nullptr; r = r->next, ++count) {
        if (TENVVSpaceInfoCheck(r) != 0) {
            TLIBC_LOG_ERR("failed to check virtual space. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine());
        }
    }
    *ppList = out;
    // Merge unlinked the moved jobs, so freeing the rest does not touch the returned list.
    TENVSpaceInfoListFree(jobs);
    return count;
}

// Sets only a type mask, held on this stack for the whole call and cast to the signed type the
// filter points at.
int TENVSpaceInfoEnumByType(uint32_t typeMask, SPACE_INFO** ppList)
{
    int32_t mask = static_cast<int32_t>(typeMask);
    SPACE_FILTER f{.pTypeMask = &mask};
    return TENVSpaceInfoEnum(&f, ppList);
}
