#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/err.h"
#include "dev_ident.h"
#include "core/info.h"
#include "qvx/raii.h"
#include "space_map_write.h"
#include "storage/disk.h"
#include "storage/fs.h"
#include "storage/pool_meta.h"
#include "storage/space_map_dump.h"
#include "storage_log.h"

namespace {

constexpr int kFirstBlocklessMd = 101;  // arrays from md101 up carry no space block
constexpr uint32_t kKeepFirstMask = SPACE_TYPE_POOL | SPACE_TYPE_SSD_CACHE | SPACE_TYPE_UNUSED;
constexpr uint32_t kKeepSecondMask = SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI;

template <size_t N>
void Copy(char (&dst)[N], const char* src)
{
    snprintf(dst, N, "%s", src != nullptr ? src : "");
}

// An array that belongs to a volume group's space (pvs pairs it with the
// group) but whose members carry no block of that group: it joins the
// group's space once the walk made or kept one.
struct Deferred {
    const RAID_INFO* raid;
    std::string uuid;   // the array's
    std::string group;  // the group's
};

// One run of the dump: what it read, and the spaces and meta records it made.
struct Run {
    LVM_VG_SB_LIST* vgs = nullptr;
    LVM_PV_SB_LIST* pvs = nullptr;
    RAID_LIST* raids = nullptr;
    TENV_BLOCK* block = nullptr;
    SPACE_INFO* spaces = nullptr;
    SPACE_META* metas = nullptr;
    int count = 0;
    // The current map, read once when an array first needs the keep rule.
    SPACE_INFO* mapped[2] = {nullptr, nullptr};
    bool mappedRead[2] = {false, false};
    std::vector<Deferred> deferred;

    Run() = default;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run()
    {
        TENVLVMVGSbListFree(vgs);
        TENVLVMPVSbListFree(pvs);
        TENVRAIDListFree(raids);
        TENVSpaceBlockFree(block);
        TENVSpaceInfoListFree(spaces);
        TENVSpaceMetaListFree(metas);
        TENVSpaceInfoListFree(mapped[0]);
        TENVSpaceInfoListFree(mapped[1]);
    }

    void Add(SPACE_INFO* s)
    {
        TENVSpaceInfoPush(&spaces, s);
        ++count;
    }

    bool Made(const char* szPath) const
    {
        for (const SPACE_INFO* s = spaces; s != nullptr; s = s->next) {
            if (strcmp(s->szPath, szPath) == 0) {
                return true;
            }
        }
        return false;
    }

    void Meta(const char* szPath, const char* szDesc, const char* szReuse)
    {
        SPACE_META* m = TENVSpaceMetaAlloc();
        if (m == nullptr) {
            TLIBC_LOG_ERR("failed to alloc space meta, errno=%m");
            return;
        }
        Copy(m->szSpacePath, szPath);
        Copy(m->szDesc, szDesc);
        Copy(m->szReuseSpaceId, szReuse);
        TENVSpaceMetaPush(&metas, m);
    }
};

bool HasArray(const SPACE_INFO* s, const char* szRaid)
{
    for (const RAID_LIST* r = s->pRaidList; r != nullptr; r = r->next) {
        if (r->pInfo != nullptr && strcmp(r->pInfo->szDevPath, szRaid) == 0) {
            return true;
        }
    }
    return false;
}

SPACE_INFO** FindWithArray(SPACE_INFO** ppList, const char* szRaid)
{
    for (SPACE_INFO** link = ppList; *link != nullptr; link = &(*link)->next) {
        if (HasArray(*link, szRaid)) {
            return link;
        }
    }
    return nullptr;
}

// The current map's spaces of one keep pass (0: pools, caches and unused
// spaces; 1: volumes and LUNs); false when they cannot be enumerated.
bool Mapped(Run& run, int pass)
{
    if (!run.mappedRead[pass]) {
        if (TENVSpaceInfoEnumByType(pass == 0 ? kKeepFirstMask : kKeepSecondMask, &run.mapped[pass]) < 0) {
            if (pass == 0) {
                TLIBC_LOG_ERR("failed to enum pool. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                              TLIBCErrGetLine());
            } else {
                TLIBC_LOG_ERR("failed to enum volume/Lun. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                              TLIBCErrGetLine());
            }
            return false;
        }
        run.mappedRead[pass] = true;
    }
    return true;
}

// The keep rule: an array that cannot be placed from its own block keeps the
// space the current map gives it. 1 with the space taken out of its list, 0
// when none stays, -1 when the map cannot be enumerated.
int Keep(Run& run, const char* szRaid, SPACE_INFO** ppKept)
{
    if (!Mapped(run, 0)) {
        return -1;
    }
    SPACE_INFO** link = FindWithArray(&run.mapped[0], szRaid);
    if (link != nullptr) {
        if (run.Made((*link)->szPath)) {
            return 0;
        }
    } else {
        if (!Mapped(run, 1)) {
            return -1;
        }
        link = FindWithArray(&run.mapped[1], szRaid);
        if (link == nullptr || strcmp((*link)->szPoolPath, (*link)->szPath) != 0 || run.Made((*link)->szPath)) {
            return 0;
        }
    }
    SPACE_INFO* kept = *link;
    *link = kept->next;
    kept->next = nullptr;
    if (kept->type == SPACE_TYPE_POOL) {
        Copy(kept->szReference, "@storage_pool");
    } else if (kept->type == SPACE_TYPE_UNUSED) {
        Copy(kept->szReference, "@unused");
    } else if (kept->type == SPACE_TYPE_SSD_CACHE) {
        // The map reads back the cached array's UUID; it goes on in the mark.
        Copy(kept->szReference, ("@ssd_cache:" + std::string(kept->szReference)).c_str());
    }
    *ppKept = kept;
    return 1;
}

// Meta records of a space made or kept from a block: a pool's volumes from
// its metadata, then the space's own.
void Metas(Run& run, const SPACE_INFO* s, const TENV_BLOCK* b)
{
    if (s->type == SPACE_TYPE_POOL) {
        qvx::SzHash hash(1024);
        qvx::SzList keys(512);
        if (!hash) {
            TLIBC_LOG_ERR("failed to alloc hash");
        } else if (TENVSpacePoolMetaEnum(s->szPath, hash.addr()) != 0) {
            TLIBC_LOG_ERR("failed to enum pool meta of '%s'", s->szPath);
        } else if (!keys) {
            TLIBC_LOG_ERR("failed to alloc list");
        } else if (TLIBCSzHashEnumKey(hash.get(), keys.addr()) < 0) {
            TLIBC_LOG_ERR("failed to enum key of hash");
        } else {
            for (int i = 0; i < keys.get()->nItem; ++i) {
                const char* key = TLIBCSzListGet(keys.get(), i);
                if (strncmp(key, "volume_", 7) == 0) {
                    std::string path = std::string(s->szPath) + "/" + key;
                    run.Meta(path.c_str(), TLIBCSzHashGetValue(hash.get(), key), "");
                }
            }
        }
    }
    if (s->type == SPACE_TYPE_VOLUME || s->type == SPACE_TYPE_ISCSI || s->type == SPACE_TYPE_POOL ||
        s->type == SPACE_TYPE_UNUSED) {
        run.Meta(s->szPath, b->szDesc, b->szReuseSpaceId);
    }
}

RAID_INFO* ArrayCopy(const RAID_INFO* r, const char* szUUID)
{
    RAID_INFO* copy = TENVRAIDInfoDup(r);
    if (copy != nullptr) {
        Copy(copy->szUUID, szUUID);
    }
    return copy;
}

// The volume group record of a new space: from the block, and from the
// group the tools report when there is one.
LVM_VG_INFO* GroupOf(const TENV_BLOCK* b, const LVM_VG_SB* vg)
{
    LVM_VG_INFO* info = TENVLVMVGInfoAlloc();
    if (info == nullptr) {
        return nullptr;
    }
    Copy(info->szPath, b->szVGPath);
    Copy(info->szName, strncmp(b->szVGPath, "/dev/", 5) == 0 ? b->szVGPath + 5 : b->szVGPath);
    Copy(info->szUUID, b->szVGUUID);
    info->designedPVCount = b->designedPVCount;
    info->status = LVM_VG_STATUS_ABNORMAL;
    if (vg == nullptr) {
        return info;
    }
    info->status = LVM_VG_STATUS_NORMAL;
    info->totalSize = vg->size;
    info->freeSize = vg->freeSize;
    info->extentSize = vg->extentSize;
    if (vg->pLVList != nullptr && (info->pLVList = TENVLVMLVInfoListDup(vg->pLVList)) == nullptr) {
        TENVLVMVGInfoFree(info);
        return nullptr;
    }
    for (LVM_LV_INFO* lv = info->pLVList; lv != nullptr; lv = lv->next) {
        SPACE_POOL_LV_INPUT in{b, lv->szName, b->szVGPath};
        lv->kind = 0;
        lv->szReference[0] = '\0';
        // A name the pool does not know is logged and serves nothing.
        if (TENVSpacePoolLVNameParse(&in, lv->szReference, sizeof lv->szReference, &lv->kind) != 0) {
            lv->kind = 0;
            lv->szReference[0] = '\0';
        }
    }
    return info;
}

// A new space of the array from the block; nullptr when it cannot be made.
SPACE_INFO* NewSpace(const RAID_INFO* r, const char* szUUID, const TENV_BLOCK* b, const LVM_VG_SB* vg)
{
    qvx::Malloced<SPACE_INFO> s(TENVSpaceInfoAlloc());
    if (!s) {
        return nullptr;
    }
    s->type = static_cast<uint32_t>(b->spaceType);
    switch (b->spaceType) {
    case SPACE_TYPE_SSD_CACHE:
        Copy(s->szReference, ("@ssd_cache:" + std::string(b->szReference)).c_str());
        break;
    case SPACE_TYPE_UNUSED:
        Copy(s->szReference, "@unused");
        break;
    case SPACE_TYPE_POOL:
        Copy(s->szReference, "@storage_pool");
        break;
    default:
        Copy(s->szReference, b->szReference);
        break;
    }
    RAID_INFO* copy = ArrayCopy(r, szUUID);
    if (copy == nullptr || TENVRAIDListPush(&s->pRaidList, copy) != 0) {
        TENVRAIDInfoFree(copy);
        TLIBC_LOG_ERR("failed to dup RAID");
        return nullptr;
    }
    if (b->hasLVM != 0) {
        s->pVGInfo = GroupOf(b, vg);
        if (s->pVGInfo == nullptr) {
            TLIBC_LOG_ERR("Failed to alloc LVM VG info, errno=%m");
            TENVSpaceInfoListFree(s.release());
            return nullptr;
        }
        switch (b->spaceType) {
        case SPACE_TYPE_VOLUME:
        case SPACE_TYPE_ISCSI:
        case SPACE_TYPE_SSD_CACHE:
        case SPACE_TYPE_UNUSED:
            snprintf(s->szPath, sizeof s->szPath, "%.120s/lv", b->szVGPath);
            break;
        case SPACE_TYPE_POOL:
            Copy(s->szPath, b->szVGPath);
            break;
        default:
            TLIBC_LOG_ERR("unknown space type: %d", b->spaceType);
            break;
        }
    } else {
        Copy(s->szPath, r->szDevPath);
    }
    Copy(s->szPoolPath, s->szPath);
    return s.release();
}

// The made-up block of an array from md101 up: a volume, on the volume group
// whose physical volume it is, or "/volumeX<N - 100>" alone. False to skip.
bool MadeUpBlock(Run& run, const RAID_INFO* r, int n, const char* szUUID)
{
    TENV_BLOCK* b = run.block;
    b->spaceType = SPACE_TYPE_VOLUME;
    b->hasLVM = 0;
    TLIBCSzListPush(&b->pRAIDNames, szUUID);
    LVM_VG_SB* vg = nullptr;
    LVM_VG_SB_SEARCH search{nullptr, r->szDevPath};
    int found = TENVLVMVGSbListSearch(run.vgs, &search, &vg);
    if (found < 0) {
        TLIBC_LOG_ERR("Failed to search LVM sb of '%s'", r->szDevPath);
        return false;
    }
    if (found == 0) {
        snprintf(b->szReference, sizeof b->szReference, "/volumeX%d", n - 100);
        return true;
    }
    int vgNum = 0;
    char rest = 0;
    if (sscanf(vg->szPath, "/dev/vg%d%c", &vgNum, &rest) != 1) {
        TLIBC_LOG_ERR("bad vg path: '%s'", vg->szPath);
        return false;
    }
    b->hasLVM = 1;
    Copy(b->szVGPath, vg->szPath);
    Copy(b->szVGUUID, vg->szUUID);
    b->designedPVCount = vg->pPVList != nullptr ? vg->pPVList->nItem : 0;
    snprintf(b->szReference, sizeof b->szReference, "/volume%d", vgNum);
    return true;
}

// Whether the group of the UUID stands: vgs lists it, or pvs shows a
// physical volume of it.
bool GroupStands(const Run& run, const char* szUUID)
{
    for (const LVM_VG_SB_LIST* v = run.vgs; v != nullptr; v = v->next) {
        if (storage_ident::SameId(v->pSb->szUUID, szUUID)) {
            return true;
        }
    }
    for (const LVM_PV_SB_LIST* p = run.pvs; p != nullptr; p = p->next) {
        if (storage_ident::SameId(p->pSb->szVGUUID, szUUID)) {
            return true;
        }
    }
    return false;
}

// The UUID of the group pvs pairs the array with into *pGroup (empty: none);
// false when it pairs it with two (a damaged listing tells neither).
bool PairedGroup(const Run& run, const RAID_INFO* r, std::string* pGroup)
{
    pGroup->clear();
    for (const LVM_PV_SB_LIST* p = run.pvs; p != nullptr; p = p->next) {
        if (p->pSb->szVGUUID[0] == '\0' || !storage_ident::SameDevice(p->pSb->szName, r->szDevPath)) {
            continue;
        }
        if (!pGroup->empty() && *pGroup != p->pSb->szVGUUID) {
            return false;
        }
        *pGroup = p->pSb->szVGUUID;
    }
    return true;
}

// Whether a block read from a member names the array: its names hold the
// array's UUID, or it is a version-1 block without LVM, which has none.
bool NamesArray(const TENV_BLOCK* b, const char* szUUID)
{
    if (b->version == 1 && b->hasLVM == 0) {
        return true;
    }
    for (int i = 0; b->pRAIDNames != nullptr && i < b->pRAIDNames->nItem; ++i) {
        if (storage_ident::SameId(TLIBCSzListGet(b->pRAIDNames, i), szUUID)) {
            return true;
        }
    }
    return false;
}

// The first member's block that may place the array, into run.block. A disk
// keeps another space's block when it is reused, cloned, or a block write
// stopped part way, so a block counts only where it is the array's own: of
// an array pvs pairs with a group, one with LVM of that group (its names
// aside: a pool's blocks may name only its earlier arrays); of any other,
// one whose names hold the array, and never one of a group that stands (a
// block of a group that is gone, as a deletion killed after vgremove
// leaves, counts by its names). 1 found, 0 none.
int OwnBlock(Run& run, const RAID_INFO* r, const char* szUUID, const std::string& group)
{
    TENV_BLOCK* b = run.block;
    int found = 0;
    for (const RAID_DISK_LIST* d = r->pDiskList; d != nullptr; d = d->next) {
        TENVSpaceBlockReset(b);
        const int got = TENVSpaceDiskBlockGet(d->szPath, b);
        if (got < 0) {
            TLIBC_LOG_ERR("Failed to get TENV-block of '%s'", d->szPath);
        }
        if (got != 1) {
            continue;
        }
        found = 1;
        const bool own = !group.empty() ? b->hasLVM != 0 && storage_ident::SameId(b->szVGUUID, group)
                                        : (b->hasLVM == 0 || !GroupStands(run, b->szVGUUID)) && NamesArray(b, szUUID);
        if (own) {
            return 1;
        }
        TLIBC_LOG_ERR("space block of %s does not place RAID %s: it names %s", d->szPath, r->szDevPath,
                      b->hasLVM != 0 ? b->szVGUUID : b->szReference);
    }
    TENVSpaceBlockReset(b);
    if (found == 0) {
        TLIBC_LOG_ERR("Failed to get TENV-block of '%s', ret=%d", r->szDevPath, 0);
    }
    return 0;
}

// The arrays deferred join the spaces of their groups; one whose group has
// none in the map is left out, logged.
void JoinDeferred(Run& run)
{
    for (const Deferred& d : run.deferred) {
        SPACE_INFO* s = run.spaces;
        while (s != nullptr && (s->pVGInfo == nullptr || !storage_ident::SameId(s->pVGInfo->szUUID, d.group))) {
            s = s->next;
        }
        if (s == nullptr) {
            TLIBC_LOG_ERR("RAID %s left out of the map: its group %s has no space in it", d.raid->szDevPath,
                          d.group.c_str());
            continue;
        }
        RAID_INFO* copy = ArrayCopy(d.raid, d.uuid.c_str());
        if (copy == nullptr || TENVRAIDListPush(&s->pRaidList, copy) != 0) {
            TENVRAIDInfoFree(copy);
            TLIBC_LOG_ERR("Failed to push RAID info [%s] into list, errno=%m", d.raid->szDevPath);
        }
    }
}

// One array (step by step as the map is rebuilt); false ends the dump.
bool PlaceArray(Run& run, const RAID_INFO* r)
{
    if (r->pDiskList == nullptr) {
        SPACE_INFO* kept = nullptr;
        int k = Keep(run, r->szDevPath, &kept);
        if (k < 0) {
            return false;
        }
        if (k == 1) {
            if (TENVSpaceMetaGet(kept->szPath, &run.metas) != 0) {
                TLIBC_LOG_ERR("failed to alloc space meta, errno=%m");
            }
            run.Add(kept);
        }
        return true;
    }
    char uuid[64] = {};
    if (TENVRAIDUUIDGet(r->szDevPath, uuid, sizeof uuid) != 1) {
        TLIBC_LOG_ERR("Failed to get mdId: %s", r->szDevPath);
        return true;
    }
    TENVSpaceBlockReset(run.block);
    int n = -1;
    sscanf(r->szDevPath, "/dev/md%d", &n);
    if (n < kFirstBlocklessMd) {
        std::string group;
        if (!PairedGroup(run, r, &group)) {
            TLIBC_LOG_ERR("RAID %s left out of the map: pvs pairs it with two groups", r->szDevPath);
            return true;
        }
        if (OwnBlock(run, r, uuid, group) != 1) {
            // An array of a group belongs to the group's space alone,
            // whatever its members' blocks say (or lack).
            if (!group.empty()) {
                run.deferred.push_back({r, uuid, group});
                return true;
            }
            TLIBC_LOG_ERR("Failed to get tenv block: %s", r->szDevPath);
            return true;
        }
    } else if (!MadeUpBlock(run, r, n, uuid)) {
        return true;
    }
    const TENV_BLOCK* b = run.block;
    LVM_VG_SB* vg = nullptr;
    if (b->hasLVM != 0) {
        // The further arrays of a volume group join the space of its first.
        for (SPACE_INFO* s = run.spaces; s != nullptr; s = s->next) {
            if (s->pVGInfo != nullptr && storage_ident::SameId(s->pVGInfo->szUUID, b->szVGUUID)) {
                RAID_INFO* copy = ArrayCopy(r, uuid);
                if (copy == nullptr || TENVRAIDListPush(&s->pRaidList, copy) != 0) {
                    TENVRAIDInfoFree(copy);
                    TLIBC_LOG_ERR("Failed to push RAID info [%s] into list, errno=%m", r->szDevPath);
                }
                return true;
            }
        }
        LVM_VG_SB_SEARCH search{b->szVGUUID, nullptr};
        if (TENVLVMVGSbListSearch(run.vgs, &search, &vg) != 1) {
            vg = nullptr;
            SPACE_INFO* kept = nullptr;
            int k = Keep(run, r->szDevPath, &kept);
            if (k < 0) {
                return false;
            }
            if (k == 1) {
                Metas(run, kept, b);
                run.Add(kept);
                return true;
            }
        }
    }
    SPACE_INFO* s = NewSpace(r, uuid, b, vg);
    if (s != nullptr) {
        Metas(run, s, b);
        run.Add(s);
    }
    return true;
}

// A model without RAID: the first data partition is the one volume, when it
// holds an ext3 or ext4 file system. False on failure.
bool PlainVolume(Run& run)
{
    char dev[64];
    if (TENVDiskFirstDataDevicePathGet(dev, sizeof dev) != 0) {
        TLIBC_LOG_ERR("unable to get data partition");
        return false;
    }
    uint64_t size = 0;
    int ext = -1;
    if (TENVSpaceDeviceSizeGet(dev, &size) != 0 || ((ext = TENVFSGetExtType(dev)) != 2 && ext != 3)) {
        TENV_LOG_DEBUG("%s not exist or tenv block not found", dev);
        return true;
    }
    SPACE_INFO* s = TENVSpaceInfoAlloc();
    if (s == nullptr) {
        TLIBC_LOG_ERR("Failed to alloc space file obj");
        return false;
    }
    s->type = SPACE_TYPE_VOLUME;
    Copy(s->szReference, "/volume1");
    Copy(s->szPath, dev);
    Copy(s->szPoolPath, dev);
    if (TENVSpaceInfoPush(&run.spaces, s) != 0) {
        TENVSpaceInfoListFree(s);
        TLIBC_LOG_ERR("Failed to push map object");
        return false;
    }
    ++run.count;
    return true;
}

}  // namespace

int TENVSpaceMapFileDump()
{
    Run run;
    if (TLIBCConfSupportRaid() == 0 && !PlainVolume(run)) {
        return -1;
    }
    if (TENVLVMVGSbEnum(&run.vgs) < 0) {
        TLIBC_LOG_ERR("Failed to enum LVM VG list");
        return -1;
    }
    if (TENVRAIDInfoEnum(&run.raids) > 0) {
        // Which group each array is a physical volume of, once a dump.
        if (TENVLVMPVSbEnum(&run.pvs) < 0) {
            TLIBC_LOG_ERR("Failed to enum LVM PV list");
            return -1;
        }
        run.block = TENVSpaceBlockAlloc();
        if (run.block == nullptr) {
            TLIBC_LOG_ERR("Failed to alloc space block");
            return -1;
        }
        for (const RAID_LIST* n = run.raids; n != nullptr; n = n->next) {
            const RAID_INFO* r = n->pInfo;
            if (r == nullptr || storage_ident::IsSystemArray(r->szDevPath)) {
                continue;
            }
            if (!PlaceArray(run, r)) {
                return -1;
            }
        }
        JoinDeferred(run);
    }
    if (storage_space::MapFilesWrite(run.spaces, run.metas) != 0) {
        return -1;
    }
    return run.count;
}
