// The layers of a space record: its UUID (the key of its line), its top and
// origin devices, and what a layer action starts from.
#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "lvm.h"
#include "qvx/raii.h"
#include "storage/space.h"
#include "storage/vspace_layer.h"

namespace {

using qvxtest::ApplianceTest;

// Path of the layer status file these tests write. Its lines are built by Line, and
// TopAndOriginDevicesOfASpace deletes it to cover the case of no file at all.
const char kStatus[] = "/tmp/vspace_layer.status";
// Entry with a cache layer: comma-separated TYPE:device items, SPACE first and REFERENCE last. The
// test expects its FCACHE device as the top device, no origin device, and a mask of
// VSPACE_TYPE_FCACHE alone.
const char kMd2[] = "SPACE:/dev/md2,FCACHE:/dev/mapper/cachedev1,REFERENCE:/volume1";
// Entry with HA and SNAPSHOT_ORG layers. The test expects the snapshot origin device as both the
// top and the origin device, and a mask of HA | SNAPSHOT_ORG.
const char kLv[] = "SPACE:/dev/vg1/lv1,HA:/dev/drbd1,SNAPSHOT_ORG:/dev/mapper/vg1-lv1-org,REFERENCE:/volume2";

// One status line in the form key="entry" plus a newline; for example, Line("uuid-md2", kMd2)
// gives uuid-md2="SPACE:/dev/md2,...,REFERENCE:/volume1".
std::string Line(const char* key, const char* entry) { return std::string(key) + "=\"" + entry + "\"\n"; }

std::string Value(const TLIBSZHASH* h, const char* key)
{
    const char* v = TLIBCSzHashGetValue(h, key);
    return v != nullptr ? v : "<none>";
}

class VSpaceSpaceTest : public ApplianceTest {
protected:
    // An ASSERT in a static helper only returns from the helper, so a failed write adds a failure
    // but the calling test goes on.
    static void WriteStatus(const std::string& text) { ASSERT_TRUE(WriteFile(kStatus, text)); }
};

// A space record with an array of that UUID, and a volume group of that UUID.
struct Space {
    // Owns one SPACE_INFO. Path, pool path and reference are copied with snprintf and truncated to
    // the sizes of their fields.
    explicit Space(uint32_t type, int deviceType, const char* path, const char* pool, const char* ref = "/volume1")
    {
        s = TENVSpaceInfoAlloc();
        s->type = type;
        s->deviceType = deviceType;
        snprintf(s->szPath, sizeof s->szPath, "%s", path);
        snprintf(s->szPoolPath, sizeof s->szPoolPath, "%s", pool);
        snprintf(s->szReference, sizeof s->szReference, "%s", ref);
    }
    // Appends one array of that UUID to the record's list and returns *this, so a case can chain
    // the call and std::move the temporary into the table.
    Space& Array(const char* uuid)
    {
        RAID_INFO* info = TENVRAIDInfoAlloc();
        snprintf(info->szUUID, sizeof info->szUUID, "%s", uuid);
        TENVRAIDListPush(&s->pRaidList, info);
        return *this;
    }
    // Sets the record's volume group to a newly allocated one that carries the UUID.
    Space& Group(const char* uuid)
    {
        s->pVGInfo = TENVLVMVGInfoAlloc();
        snprintf(s->pVGInfo->szUUID, sizeof s->pVGInfo->szUUID, "%s", uuid);
        return *this;
    }
    // Moving hands the record over and nulls the source's pointer, which the case table needs to
    // build its entries from temporaries. Copies are deleted so two Space objects never hold the
    // same record.
    Space(Space&& o) noexcept : s(std::exchange(o.s, nullptr)) {}
    Space(const Space&) = delete;
    Space& operator=(const Space&) = delete;
    ~Space() { TENVSpaceInfoListFree(s); }
    SPACE_INFO* s;
};

TEST_F(VSpaceSpaceTest, SpaceUUIDByTypeAndDeviceType)
{
    // A volume group and its volume lv1 in the simulated LVM, so the cases backed by a pool have a
    // logical volume UUID to expect. vgUuid is built with the same MakeUuid argument as the group.
    qvxtest::LvmSim lvm;
    lvm.Group(1, {"/dev/md2"}, 1ULL << 30, lvm.MakeUuid("vg1"));
    const std::string lvUuid = lvm.Volume(1, "lv1", 4 << 20, false, lvm.MakeUuid("lv1"));
    const std::string vgUuid = lvm.MakeUuid("vg1");
    // The expected UUIDs: a disk volume gives its own path and a space on an array gives the
    // array's UUID. A volume in a pool and a space of device type 1 give the logical volume's
    // UUID, a pool gives its group's UUID, and a space lacking arrays, a group or a known type
    // gives none.
    struct Case {
        const char* name;
        Space space;
        const char* uuid;  // NULL: none
    } cases[] = {
        {"volume on a disk", Space(SPACE_TYPE_VOLUME, 3, "/dev/sdc3", "/dev/sdc3"), "/dev/sdc3"},
        {"volume on an array", std::move(Space(SPACE_TYPE_VOLUME, 2, "/dev/md2", "/dev/md2").Array("md2-uuid")),
         "md2-uuid"},
        {"volume in a pool", Space(SPACE_TYPE_VOLUME, 2, "/dev/vg1/lv1", "/dev/vg1"), lvUuid.c_str()},
        {"device type 1", Space(SPACE_TYPE_ISCSI, 1, "/dev/vg1/lv1", "/dev/vg1/lv1"), lvUuid.c_str()},
        {"SSD cache", std::move(Space(SPACE_TYPE_SSD_CACHE, 2, "/dev/md3", "/dev/md3").Array("md3-uuid")), "md3-uuid"},
        {"unused space without arrays", Space(SPACE_TYPE_UNUSED, 2, "/dev/md4", "/dev/md4"), nullptr},
        {"pool", std::move(Space(SPACE_TYPE_POOL, 2, "/dev/vg1", "/dev/vg1").Group(vgUuid.c_str())), vgUuid.c_str()},
        {"pool without a group", Space(SPACE_TYPE_POOL, 2, "/dev/vg2", "/dev/vg2"), nullptr},
        {"unknown type", Space(32, 2, "/dev/md2", "/dev/md2"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The returned string is heap-allocated; Malloced releases it at the end of each pass.
        qvx::Malloced<char> uuid(TENVSpaceUUIDGet(c.space.s));
        if (c.uuid == nullptr) {
            EXPECT_EQ(uuid, nullptr);
        } else {
            ASSERT_NE(uuid, nullptr);
            EXPECT_STREQ(uuid.get(), c.uuid);
        }
    }
    // The case with unknown type 32 is expected to log its path and type to syslog.
    EXPECT_NE(SyslogText().find("Unknown space type: [/dev/md2]/[32]"), std::string::npos);
    // The code is cleared first, so the check below sees the code set by the null call and not one
    // left over from the cases.
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVSpaceUUIDGet(nullptr), nullptr);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(VSpaceSpaceTest, TopAndOriginDevicesOfASpace)
{
    WriteStatus(Line("uuid-md2", kMd2) + Line("uuid-lv1", kLv));
    struct Case {
        const char* path;
        const char* top;
        const char* origin;
        int mask;
    } cases[] = {
        {"/dev/md2", "/dev/mapper/cachedev1", "", VSPACE_TYPE_FCACHE},
        {"/dev/vg1/lv1", "/dev/mapper/vg1-lv1-org", "/dev/mapper/vg1-lv1-org",
         VSPACE_TYPE_HA | VSPACE_TYPE_SNAPSHOT_ORG},
        {"/dev/md3", "", "", 0},  // no line: no layers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Space space(SPACE_TYPE_VOLUME, 2, c.path, c.path);
        // Both device fields are filled with "stale" first, so the check must overwrite them,
        // including with "" for a space that has no line.
        snprintf(space.s->szTopDev, sizeof space.s->szTopDev, "stale");
        snprintf(space.s->szOriginDev, sizeof space.s->szOriginDev, "stale");
        EXPECT_EQ(TENVVSpaceInfoCheck(space.s), 0);
        EXPECT_STREQ(space.s->szTopDev, c.top);
        EXPECT_STREQ(space.s->szOriginDev, c.origin);
        // mask starts at -1, so a call that leaves it untouched fails even the case that expects
        // 0.
        int mask = -1;
        EXPECT_EQ(TENVVSpaceLayerNumGet(space.s, &mask), 0);
        EXPECT_EQ(mask, c.mask);
    }
    // Without a status file at all, as on a fresh appliance.
    ASSERT_EQ(unlink(kStatus), 0);
    // With the file gone, the check still returns 0 and clears the top device.
    Space space(SPACE_TYPE_VOLUME, 2, "/dev/md2", "/dev/md2");
    EXPECT_EQ(TENVVSpaceInfoCheck(space.s), 0);
    EXPECT_STREQ(space.s->szTopDev, "");
}

TEST_F(VSpaceSpaceTest, CommonInputOfALayerAction)
{
    WriteStatus(Line("md2-uuid", kMd2));
    // A space with a line: its items, and the line's key as UUID.
    Space md2(SPACE_TYPE_VOLUME, 2, "/dev/md2", "/dev/md2");
    // The array carries the line's key, so this space's line is found.
    md2.Array("md2-uuid");
    char* uuid = nullptr;
    TLIBSZHASH* hash = TLIBCSzHashAlloc(1024);
    // A stale HA item is put in the caller's hash first; the test expects it to be gone
    // afterwards, leaving only the line's items.
    ASSERT_GE(TLIBCSzHashSetValue(&hash, "HA", "/dev/stale"), 0);
    ASSERT_EQ(TENVVSpaceCommonInputGet(md2.s, &uuid, &hash), 0);
    EXPECT_STREQ(uuid, "md2-uuid");
    EXPECT_EQ(Value(hash, "FCACHE"), "/dev/mapper/cachedev1");
    EXPECT_EQ(Value(hash, "HA"), "<none>");
    // The line's key is also expected as the item UUID.
    EXPECT_EQ(Value(hash, "UUID"), "md2-uuid");
    TENVVSpaceCommonInputFree(uuid, hash);

    // A space without a line: SPACE and REFERENCE only, in a new hash.
    Space md3(SPACE_TYPE_VOLUME, 2, "/dev/md3", "/dev/md3", "/volume3");
    md3.Array("md3-uuid");
    // With a null hash, the call is expected to allocate one holding exactly two items.
    hash = nullptr;
    uuid = nullptr;
    ASSERT_EQ(TENVVSpaceCommonInputGet(md3.s, &uuid, &hash), 0);
    EXPECT_STREQ(uuid, "md3-uuid");
    EXPECT_EQ(hash->nItem, 2);
    EXPECT_EQ(Value(hash, "SPACE"), "/dev/md3");
    EXPECT_EQ(Value(hash, "REFERENCE"), "/volume3");
    TENVVSpaceCommonInputFree(uuid, hash);

    // No UUID: the hash is released and the caller's pointer cleared.
    Space bare(SPACE_TYPE_VOLUME, 2, "/dev/md4", "/dev/md4");
    // This space has no array and so no UUID: the call is expected to return -1 and leave both
    // outputs null.
    hash = nullptr;
    uuid = nullptr;
    EXPECT_EQ(TENVVSpaceCommonInputGet(bare.s, &uuid, &hash), -1);
    EXPECT_EQ(hash, nullptr);
    EXPECT_EQ(uuid, nullptr);
}

}  // namespace
