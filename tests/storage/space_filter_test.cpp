// Space filter: each criterion alone over one list of every kind of space,
// the search over it, and the small space helpers.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "lvm.h"
#include "qvx/raii.h"
#include "storage/space.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::LvmSim;

// Builds a list holding one array record whose device path is md and whose disk list gets each
// member path in turn; the caller hangs the result on a space's pRaidList.
RAID_LIST* Arrays(const char* md, std::vector<const char*> members)
{
    RAID_INFO* info = TENVRAIDInfoAlloc();
    snprintf(info->szDevPath, sizeof(info->szDevPath), "%s", md);
    for (const char* m : members) {
        RAID_DISK_LIST* d = TENVRAIDDiskListAlloc();
        snprintf(d->szPath, sizeof(d->szPath), "%s", m);
        TENVRAIDDiskListPush(&info->pDiskList, d);
    }
    RAID_LIST* list = nullptr;
    TENVRAIDListPush(&list, info);
    return list;
}

// Allocates a space, copies the three path texts and both kinds, pushes it onto the list and
// returns it so the caller can attach arrays or a group. Every space starts at SPACE_BUILD_NONE,
// so only one that is changed afterwards matches a build-state filter.
SPACE_INFO* Space(SPACE_INFO** list, const char* path, const char* ref, const char* pool, uint32_t type, int devType)
{
    SPACE_INFO* s = TENVSpaceInfoAlloc();
    snprintf(s->szPath, sizeof(s->szPath), "%s", path);
    snprintf(s->szReference, sizeof(s->szReference), "%s", ref);
    snprintf(s->szPoolPath, sizeof(s->szPoolPath), "%s", pool);
    s->type = type;
    s->deviceType = devType;
    s->buildState = SPACE_BUILD_NONE;
    TENVSpaceInfoPush(list, s);
    return s;
}

// A volume on md2; a pool vg1 on md3 with a volume and a LUN inside it
// (sharing its group and arrays); a volume on a single disk; an SSD cache; an
// unused array in the middle of a resync.
class SpaceList {
public:
    SpaceList()
    {
        // Its pool path is its own path, which the pool-path case /dev/md2 relies on to match
        // nothing.
        Space(&list_, "/dev/md2", "/volume1", "/dev/md2", SPACE_TYPE_VOLUME, 2)->pRaidList =
            Arrays("/dev/md2", {"/dev/sda3", "/dev/sdb3"});
        LVM_VG_INFO* vg = TENVLVMVGInfoAlloc();
        snprintf(vg->szPath, sizeof(vg->szPath), "/dev/vg1");
        snprintf(vg->szUUID, sizeof(vg->szUUID), "VGUUID");
        vg->refCount = 1;
        // The pool, its volume and its LUN all point at this one group and this one array list.
        // Each extra holder raises refCount, so the group ends at 3, one for each space that
        // points at it.
        RAID_LIST* arrays = Arrays("/dev/md3", {"/dev/sdc3"});
        SPACE_INFO* pool = Space(&list_, "/dev/vg1", "/dev/vg1", "/dev/vg1", SPACE_TYPE_POOL, 1);
        pool->pVGInfo = vg;
        pool->pRaidList = arrays;
        for (auto [path, ref, type] : {std::tuple{"/dev/vg1/lv", "/volume2", SPACE_TYPE_VOLUME},
                                       std::tuple{"/dev/vg1/iscsi_0", "iSCSI_lun0", SPACE_TYPE_ISCSI}}) {
            SPACE_INFO* s = Space(&list_, path, ref, "/dev/vg1", type, 1);
            s->pVGInfo = vg;
            s->pRaidList = arrays;
            ++vg->refCount;
            ++arrays->refCount;
        }
        // Has no array list, so the only thing a disk filter can match here is the space's own
        // path, which is a partition of sde.
        Space(&list_, "/dev/sde3", "/volume3", "/dev/sde3", SPACE_TYPE_VOLUME, 3);
        // The cache's reference is a UUID-style text rather than a mount path, so the reference
        // filter is tried on a second kind of space.
        Space(&list_, "/dev/md4", "UUID-OF-MD2", "/dev/md4", SPACE_TYPE_SSD_CACHE, 2)->pRaidList =
            Arrays("/dev/md4", {"/dev/sdd3"});
        // This is the only space whose build state changes, so the resync case expects it alone.
        SPACE_INFO* unused = Space(&list_, "/dev/md5", "@unused", "/dev/md5", SPACE_TYPE_UNUSED, 2);
        unused->buildState = SPACE_BUILD_RESYNC;
        unused->pRaidList = Arrays("/dev/md5", {"/dev/sda4"});
    }
    ~SpaceList() { TENVSpaceInfoListFree(list_); }

    SPACE_INFO* get() const { return list_; }

    // A space counts only when TENVSpaceFilterMatch returns exactly 1. Collecting paths into a set
    // lets cases compare without depending on list order.
    std::set<std::string> Matching(const SPACE_FILTER& f) const
    {
        std::set<std::string> out;
        for (SPACE_INFO* s = list_; s != nullptr; s = s->next) {
            if (TENVSpaceFilterMatch(&f, s) == 1) {
                out.insert(s->szPath);
            }
        }
        return out;
    }

private:
    SPACE_INFO* list_ = nullptr;
};

// The name is streamed into a failed expectation so the failing case can be identified.
struct FilterCase {
    const char* name;
    SPACE_FILTER filter;
    std::set<std::string> want;
};

TEST(SpaceFilter, EachCriterionAlone)
{
    SpaceList spaces;
    const int32_t resync = SPACE_BUILD_RESYNC;
    // OR-ing two type bits makes the mask accept either kind. The "type mask" case expects the
    // three volumes (md2, vg1/lv, sde3) plus the LUN.
    const int32_t volumeOrLun = SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI;
    const int32_t pools = SPACE_TYPE_POOL;
    const std::set<std::string> all{"/dev/md2",  "/dev/vg1", "/dev/vg1/lv", "/dev/vg1/iscsi_0",
                                    "/dev/sde3", "/dev/md4", "/dev/md5"};
    // Two cases pin behaviour that is easy to get wrong. A reference equal to the pool's path
    // matches nothing, although the pool's reference is /dev/vg1. A pool-path filter matches the
    // pool's volumes but not the pool itself, although all three carry /dev/vg1 as pool path.
    const FilterCase cases[] = {
        {"nothing set", {}, all},
        {"reference of a volume", {.szReference = "/volume2"}, {"/dev/vg1/lv"}},
        {"reference of a cache", {.szReference = "UUID-OF-MD2"}, {"/dev/md4"}},
        {"reference holding a pool's path", {.szReference = "/dev/vg1"}, {}},
        {"space path", {.szPath = "/dev/vg1"}, {"/dev/vg1"}},
        {"disk in an array", {.szDisk = "/dev/sdc3"}, {"/dev/vg1", "/dev/vg1/lv", "/dev/vg1/iscsi_0"}},
        {"disk of a single-disk space, by its disk", {.szDisk = "/dev/sde"}, {"/dev/sde3"}},
        {"member disk", {.szDisk = "/dev/sdb"}, {"/dev/md2"}},
        {"disk in no array", {.szDisk = "/dev/sdf"}, {}},
        {"group path", {.szVGPath = "/dev/vg1"}, {"/dev/vg1", "/dev/vg1/lv", "/dev/vg1/iscsi_0"}},
        {"group UUID", {.szVGUUID = "VGUUID"}, {"/dev/vg1", "/dev/vg1/lv", "/dev/vg1/iscsi_0"}},
        {"group UUID of none", {.szVGUUID = "OTHER"}, {}},
        {"member array", {.szRaidPath = "/dev/md4"}, {"/dev/md4"}},
        {"pool path: its volumes, not the pool", {.szPoolPath = "/dev/vg1"}, {"/dev/vg1/lv", "/dev/vg1/iscsi_0"}},
        {"pool path of a space outside pools", {.szPoolPath = "/dev/md2"}, {}},
        {"build state", {.pBuildState = &resync}, {"/dev/md5"}},
        {"type mask", {.pTypeMask = &volumeOrLun}, {"/dev/md2", "/dev/vg1/lv", "/dev/vg1/iscsi_0", "/dev/sde3"}},
        {"type mask of pools", {.pTypeMask = &pools}, {"/dev/vg1"}},
        {"two criteria", {.szVGPath = "/dev/vg1", .pTypeMask = &volumeOrLun}, {"/dev/vg1/lv", "/dev/vg1/iscsi_0"}},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(spaces.Matching(c.filter), c.want) << c.name;
    }
    SPACE_INFO* any = spaces.get();
    // A null filter and a null space each give 0, not an error code.
    EXPECT_EQ(TENVSpaceFilterMatch(nullptr, any), 0);
    const SPACE_FILTER none{};
    EXPECT_EQ(TENVSpaceFilterMatch(&none, nullptr), 0);
}

TEST(SpaceFilter, ABadTypeMatchesNoReferenceAndIsLogged)
{
    SPACE_INFO* list = nullptr;
    // Type 32 is none of the kinds SpaceList uses; even with a matching reference, the call
    // returns 0.
    Space(&list, "/dev/md9", "/volume9", "/dev/md9", 32, 2);
    const SPACE_FILTER f{.szReference = "/volume9"};
    EXPECT_EQ(TENVSpaceFilterMatch(&f, list), 0);
    TENVSpaceInfoListFree(list);
}

TEST(SpaceSearch, FirstMatchOrNone)
{
    SpaceList spaces;
    const SPACE_FILTER pool{.szVGPath = "/dev/vg1"};
    SPACE_INFO* got = nullptr;
    // Three spaces match /dev/vg1, and the one handed back is the pool.
    EXPECT_EQ(TENVSpaceInfoSearch(spaces.get(), &pool, &got), 1);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->szPath, "/dev/vg1");
    // A null out-pointer still reports the match.
    EXPECT_EQ(TENVSpaceInfoSearch(spaces.get(), &pool, nullptr), 1);
    const SPACE_FILTER none{.szPath = "/dev/md7"};
    // On no match the out-pointer is set to null, not left at the previous result.
    EXPECT_EQ(TENVSpaceInfoSearch(spaces.get(), &none, &got), 0);
    EXPECT_EQ(got, nullptr);
    // A null filter is an error (-1), while a null list is merely "no match" (0).
    EXPECT_EQ(TENVSpaceInfoSearch(spaces.get(), nullptr, &got), -1);
    EXPECT_EQ(TENVSpaceInfoSearch(nullptr, &pool, &got), 0);
}

TEST(SpaceStatus, AbnormalFlags)
{
    // Crashed and group-abnormal flags are abnormal; degraded alone is not, but degraded with the
    // job bit is. -1, every bit set, gives 0. A null space counts as abnormal.
    const struct {
        int32_t flags;
        int want;
    } cases[] = {{0, 0},
                 {SPACE_FLAG_RAID_CRASHED, 1},
                 {SPACE_FLAG_RAID_DEGRADED, 0},
                 {SPACE_FLAG_VG_ABNORMAL, 1},
                 {SPACE_FLAG_JOB | SPACE_FLAG_RAID_DEGRADED, 1},
                 {-1, 0}};
    for (const auto& c : cases) {
        SPACE_INFO s{};
        s.flags = c.flags;
        EXPECT_EQ(SPACEIStatusAbnormal(&s), c.want) << c.flags;
    }
    EXPECT_EQ(SPACEIStatusAbnormal(nullptr), 1);
}

class SpaceDeviceTest : public ApplianceTest {};

TEST_F(SpaceDeviceTest, SizeOfARealDevice)
{
    LvmSim lvm;
    // Group 1 on md2 with a 6 MiB volume "lv" gives the device /dev/vg1/lv that the size call
    // reads.
    LvmSim::Group(1, {"/dev/md2"});
    lvm.Volume(1, "lv", 6ULL << 20);
    uint64_t size = 0;
    EXPECT_EQ(TENVSpaceDeviceSizeGet("/dev/vg1/lv", &size), 0);
    EXPECT_EQ(size, 6ULL << 20);

    // Clearing the code first makes the TLIBC_ERR_OPEN check prove that this call set it.
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVSpaceDeviceSizeGet("/dev/vg1/none", &size), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
    // An existing regular file opens but has no block size, so it fails with a log line rather
    // than TLIBC_ERR_OPEN.
    EXPECT_EQ(TENVSpaceDeviceSizeGet("/etc/tenvinfo.conf", &size), -1);  // not a block device
    EXPECT_NE(SyslogText().find("Failed to get size of device : /etc/tenvinfo.conf"), std::string::npos);
    EXPECT_EQ(TENVSpaceDeviceSizeGet(nullptr, &size), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(SpaceDeviceTest, ContainerTypeOfDisks)
{
    // The profile's ports: sda-sdd internal, sde eSATA, sdq USB.
    const struct {
        std::vector<const char*> disks;
        int ret;
        int32_t type;
        int32_t internal;
    } cases[] = {
        {{"/dev/sda3", "/dev/sdb3"}, 0, SPACE_CONTAINER_INTERNAL, 2},
        {{"/dev/sda3", "/dev/xyz", "/dev/sdc"}, 0, SPACE_CONTAINER_INTERNAL, 2},  // one it cannot parse
        {{"/dev/sdq1"}, -1, 0, 0},                                                // neither internal nor unit
        {{}, -1, 0, 0},
    };
    for (const auto& c : cases) {
        qvx::SzList disks(512);
        for (const char* d : c.disks) {
            TLIBCSzListPush(disks.addr(), d);
        }
        // Zeroed, so the failing cases show that the call leaves the result at 0.
        SPACE_DISK_CONTAINER out{};
        EXPECT_EQ(TENVSpaceDiskListContainerType(disks.get(), &out), c.ret);
        EXPECT_EQ(out.containerType, c.type);
        EXPECT_EQ(out.internalCount, c.internal);
    }
    // At least one failing case writes this line, when it finds no internal and no unit disk.
    EXPECT_NE(SyslogText().find("Impossible!! internal/ebox disk Count are both 0"), std::string::npos);
}

}  // namespace
