// The appliance's disks out of the box, as the storage code reads them on
// each profile: RAID profiles have md0 (system), md1 (swap) and md2 (data)
// mirrored over sda and sdb; the junior appliance has one disk and no array.
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "storage/disk.h"
#include "storage/partition.h"
#include "storage/raid.h"

namespace {

using qvxtest::ApplianceTest;

// Adds to the appliance fixture a single switch between the RAID profiles and the single-disk one,
// which every check below branches on.
class StorageProfileTest : public ApplianceTest {
protected:
    // Any profile name other than "flash6" counts as RAID, so a further single-disk profile would
    // need adding here.
    static bool Raid() { return Profile() != "flash6"; }
};

TEST_F(StorageProfileTest, ArraysAsTheProfileHasThem)
{
    RAID_LIST* list = nullptr;
    int n = TENVRAIDInfoEnum(&list);
    // Without arrays the enum must report zero and leave the list null; returning early keeps the
    // per-array checks from running.
    if (!Raid()) {
        EXPECT_EQ(n, 0);
        EXPECT_EQ(list, nullptr);
        return;
    }
    ASSERT_EQ(n, 3);
    struct Want {
        const char* path;
        int major, minor;
        uint64_t bytes;
        const char* members[2];
    } want[] = {
        {"/dev/md0", 0, 90, 4980480ull * 512, {"/dev/sdb1", "/dev/sda1"}},
        {"/dev/md1", 0, 90, 4194304ull * 512, {"/dev/sdb2", "/dev/sda2"}},
        {"/dev/md2", 1, 2, 524288ull * 512, {"/dev/sdb3", "/dev/sda3"}},
    };
    for (const Want& w : want) {
        RAID_SEARCH s{w.path, nullptr, nullptr, RAID_SEARCH_ARRAY};
        RAID_INFO* info = nullptr;
        // A search result of 1 means found, and ASSERT stops the test before a null info is
        // dereferenced.
        ASSERT_EQ(TENVRAIDListSearch(list, &s, &info), 1) << w.path;
        EXPECT_EQ(info->level, RAID_LEVEL_1) << w.path;
        EXPECT_EQ(info->majorVersion, w.major) << w.path;
        EXPECT_EQ(info->minorVersion, w.minor) << w.path;
        EXPECT_EQ(info->status, RAID_STATUS_NORMAL) << w.path;
        EXPECT_EQ(info->sync.state, RAID_SYNC_NONE) << w.path;
        // Sizes are sector counts times 512, e.g. md1: 4194304 × 512 = 2147483648 bytes; a
        // two-disk mirror's array size equals its component size.
        EXPECT_EQ(info->arraySize, w.bytes) << w.path;
        EXPECT_EQ(info->componentSize, w.bytes) << w.path;
        EXPECT_EQ(info->raidDisks, 2) << w.path;
        const RAID_DISK_LIST* d = info->pDiskList;
        // The member chain lists sdb's partition before sda's, and the loop walks it in step with
        // that order.
        for (const char* m : w.members) {
            ASSERT_NE(d, nullptr) << w.path;
            EXPECT_STREQ(d->szPath, m);
            EXPECT_EQ(d->state, RAID_DISK_WORKING) << m;
            d = d->next;
        }
        char uuid[64] = {};
        EXPECT_EQ(TENVRAIDUUIDGet(w.path, uuid, sizeof uuid), 1) << w.path;
        // 35 characters: four groups of eight joined by three colons.
        EXPECT_EQ(strlen(uuid), 35u) << uuid;
    }
    TENVRAIDListFree(list);

    // The arrays' nodes read as md devices, with the data of their first member.
    struct stat st {};
    ASSERT_EQ(stat("/dev/md2", &st), 0);
    EXPECT_TRUE(S_ISBLK(st.st_mode));
    EXPECT_EQ(major(st.st_rdev), 9u);
    EXPECT_EQ(minor(st.st_rdev), 2u);
}

TEST_F(StorageProfileTest, DisksPartitionsAndVolumes)
{
    std::vector<std::string> disks = Raid() ? std::vector<std::string>{"sda", "sdb"} : std::vector<std::string>{"sda"};
    TLIBSZLIST* list = TLIBCSzListAlloc(128);
    ASSERT_EQ(TENVExternalDiskPortEnum(DISK_PORT_INTERNAL, &list), 0);
    std::vector<std::string> got;
    for (int i = 0; i < list->nItem; ++i) {
        got.emplace_back(TLIBCSzListGet(list, i));
    }
    TLIBCSzListFree(list);
    EXPECT_EQ(got, disks);

    const int id = Raid() ? 0xFD : 0x83;
    // The bare disk name and a /dev/hda path must give the same answers: here the layout follows
    // the partition number only.
    for (const std::string& d : {std::string("sda"), std::string("/dev/hda")}) {
        uint64_t start = 0;
        int pid = 0;
        // Partition 1 holds 4980480 sectors from sector 256, the same count md0 reports; partition
        // 3's 524288 matches md2.
        EXPECT_EQ(RCPartitionConfigs(1, d.c_str(), &start, &pid), 4980480) << d;
        EXPECT_EQ(start, 256u);
        EXPECT_EQ(pid, id);
        EXPECT_EQ(RCPartitionConfigs(3, d.c_str(), &start, &pid), 524288) << d;
    }
    int version = 0;
    // The second argument is 1 on RAID profiles and 0 otherwise; both must read layout version 7.
    EXPECT_EQ(TENVPartitionCheckLayout("sda", Raid() ? 1 : 0, &version), 1);
    EXPECT_EQ(version, 7);

    char dev[32];
    ASSERT_EQ(TENVDiskSysDevicePathGet(dev, sizeof dev), 0);
    EXPECT_STREQ(dev, Raid() ? "/dev/md0" : "/dev/sda1");
    uint64_t sectors = 0;
    EXPECT_EQ(TENVDiskSizeGet(dev, &sectors), 1);
    // The system device's size, in sectors, equals partition 1's.
    EXPECT_EQ(sectors, 4980480u);
    ASSERT_EQ(TENVDiskFirstDataDevicePathGet(dev, sizeof dev), 0);
    EXPECT_STREQ(dev, Raid() ? "/dev/md2" : "/dev/sda3");

    // The system file system holds the installed version; /volume1 is ext4.
    ASSERT_EQ(Run({"/bin/mkdir", "-p", "/tmp/sys"}).exitCode, 0);
    // Mounted read-only so the installed VERSION can be compared with the running root's copy.
    ASSERT_EQ(Run({"/bin/mount", "-o", "ro", Raid() ? "/dev/md0" : "/dev/sda1", "/tmp/sys"}).exitCode, 0);
    EXPECT_EQ(ReadFile("/tmp/sys/etc.defaults/VERSION"), ReadFile("/etc.defaults/VERSION"));
    EXPECT_TRUE(PathExists("/tmp/sys/.tenv/patch"));
    // Runs even when the checks above fail, since EXPECT does not return.
    Run({"/bin/umount", "/tmp/sys"});
    struct statfs fs {};
    ASSERT_EQ(statfs("/volume1", &fs), 0);
    // The ext family's magic as statfs reports it.
    EXPECT_EQ(fs.f_type, 0xEF53);
}

}  // namespace
