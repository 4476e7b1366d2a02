// Space enumeration over a described storage state: the map file, arrays of
// the md model, logical volumes of the LVM model, running storage jobs and
// layer lines; filters and the records each gives.
#include <algorithm>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "stand_in.h"
#include "child_holder.h"
#include "md.h"
#include "space.h"
#include "storage/space.h"
#include "storage/space_map.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::ChildHolder;
using qvxtest::MdSim;
using qvxtest::SpaceSim;

const SPACE_FILTER kAll{};

// path type ref pool, device type, build state/task, flags, done/total.
std::string Describe(const SPACE_INFO* s)
{
    return std::string(s->szPath) + " t" + std::to_string(s->type) + " " + s->szReference + " " + s->szPoolPath + " d" +
           std::to_string(s->deviceType) + " b" + std::to_string(s->buildState) + "/" + std::to_string(s->buildTask) +
           " f" + std::to_string(s->flags) + " " + std::to_string(s->done) + "/" + std::to_string(s->total);
}

using SpaceList = std::unique_ptr<SPACE_INFO, decltype(&TENVSpaceInfoListFree)>;

std::vector<std::string> Enum(const SPACE_FILTER& f, int* count)
{
    SPACE_INFO* raw = nullptr;
    *count = TENVSpaceInfoEnum(&f, &raw);
    SpaceList list(raw, TENVSpaceInfoListFree);
    std::vector<std::string> out;
    for (const SPACE_INFO* s = list.get(); s != nullptr; s = s->next) {
        out.push_back(Describe(s));
    }
    return out;
}

class SpaceEnumTest : public ApplianceTest {
protected:
    // md3 a RAID1 volume resyncing, md4 a degraded RAID5 iSCSI space, md5 an
    // SSD cache, md6 crashed and unused; pool vg2 over md101 with a volume
    // and a LUN.
    void Storage()
    {
        MdSim::Array(3, {"bytes=1073741824", "major=1", "minor=2", "level=1", "raid=2", "active=2", "running=1",
                         "done=10", "total=100"});
        MdSim::Member(3, "sdc3", "in_sync", "0");
        MdSim::Member(3, "sdd3", "in_sync", "1");
        MdSim::Array(4, {"bytes=1073741824", "major=1", "minor=2", "level=5", "raid=3", "active=2"});
        MdSim::Member(4, "sdc4", "in_sync", "0");
        MdSim::Member(4, "sdd4", "in_sync", "1");
        MdSim::Array(5, {"bytes=1073741824", "major=1", "minor=2", "level=1", "raid=2", "active=2"});
        MdSim::Member(5, "sdc5", "in_sync", "0");
        MdSim::Member(5, "sdd5", "in_sync", "1");
        MdSim::Array(101, {"bytes=1073741824", "major=1", "minor=2", "level=1", "raid=2", "active=2"});
        MdSim::Member(101, "sdc6", "in_sync", "0");
        MdSim::Member(101, "sdd6", "in_sync", "1");
        SpaceSim::Map(SPACE_MAP_FILE, R"(
space /dev/md3 /volume2
raid /dev/md3 U3 raid1 1.2
volume /volume2 /dev/md3
space /dev/md4 iqn.lun4
raid /dev/md4 U4 raid5 1.2
iscsitrg iqn.lun4 /dev/md4
space /dev/md5 @ssd_cache:C5
raid /dev/md5 U5 raid1 1.2
space /dev/md7 @unused
raid /dev/md7 U7 raid0 1.2
space /dev/vg2 @storage_pool
lvm /dev/vg2 VGU2 1 normal 1000 500 4096
raid /dev/md101 U101 raid1 1.2
volume /volume4 /dev/vg2/volume_4
iscsitrg iqn.lun-0 /dev/vg2/iscsi_0
)");
    }
};

TEST_F(SpaceEnumTest, FiltersOverOneStorageState)
{
    Storage();
    // md7 is gone from the kernel: its record stays without arrays.
    const std::string md3 = "/dev/md3 t1 /volume2 /dev/md3 d2 b2/12 f0 10/100";
    const std::string md4 = "/dev/md4 t2 iqn.lun4 /dev/md4 d2 b1/-1 f2 0/0";
    const std::string md5 = "/dev/md5 t8 C5 /dev/md5 d2 b1/-1 f0 0/0";
    const std::string md7 = "/dev/md7 t16 @unused /dev/md7 d2 b1/-1 f0 0/0";
    const std::string vol4 = "/dev/vg2/volume_4 t1 /volume4 /dev/vg2 d4 b1/-1 f0 0/0";
    const std::string lun0 = "/dev/vg2/iscsi_0 t2 iqn.lun-0 /dev/vg2 d4 b1/-1 f0 0/0";
    const std::string vg2 = "/dev/vg2 t4 /dev/vg2 /dev/vg2 d4 b1/-1 f0 0/0";
    const int32_t pools = SPACE_TYPE_POOL, volumes = SPACE_TYPE_VOLUME, none = 32;
    struct Case {
        const char* name;
        SPACE_FILTER filter;
        std::vector<std::string> want;
    } cases[] = {
        {"everything", {}, {md3, md4, md5, md7, vol4, lun0, vg2}},
        {"mask 4: pools without their volumes", {.pTypeMask = &pools}, {vg2}},
        {"mask 1: plain and pool volumes", {.pTypeMask = &volumes}, {md3, vol4}},
        {"a pool's logical volume by path", {.szPath = "/dev/vg2/iscsi_0"}, {lun0}},
        {"nothing matches", {.pTypeMask = &none}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int n = -2;
        EXPECT_EQ(Enum(c.filter, &n), c.want);
        EXPECT_EQ(n, static_cast<int>(c.want.size()));
    }
}

TEST_F(SpaceEnumTest, PoolVolumesShareTheGroupAndArrays)
{
    Storage();
    SPACE_INFO* raw = nullptr;
    ASSERT_EQ(TENVSpaceInfoEnumByType(SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI | SPACE_TYPE_POOL, &raw), 5);
    SpaceList list(raw, TENVSpaceInfoListFree);
    std::vector<const SPACE_INFO*> pool;
    for (const SPACE_INFO* s = raw; s != nullptr; s = s->next) {
        if (std::string(s->szPoolPath) == "/dev/vg2") {
            pool.push_back(s);
        }
    }
    ASSERT_EQ(pool.size(), 3u);
    // The two volumes hold one copy; the pool its own.
    EXPECT_EQ(pool[0]->pVGInfo, pool[1]->pVGInfo);
    EXPECT_EQ(pool[0]->pRaidList, pool[1]->pRaidList);
    EXPECT_EQ(pool[0]->pVGInfo->refCount, 2);
    EXPECT_EQ(pool[0]->pRaidList->refCount, 2);
    EXPECT_NE(pool[2]->pVGInfo, pool[0]->pVGInfo);

    SPACE_INFO* notEmpty = raw;
    EXPECT_EQ(TENVSpaceInfoEnum(&kAll, &notEmpty), -1);
    EXPECT_EQ(TENVSpaceInfoGet("/dev/md3", &notEmpty), -1);
}

TEST_F(SpaceEnumTest, DeviceTypeOfPoolArrays)
{
    MdSim::Array(2, {"bytes=1073741824", "major=1", "minor=2", "level=1", "raid=2", "active=2"});
    MdSim::Member(2, "sdc3", "in_sync", "0");
    // md101 lacks its second member: degraded.
    MdSim::Array(101, {"bytes=1073741824", "major=1", "minor=2", "level=1", "raid=2", "active=2"});
    MdSim::Member(101, "sdc6", "in_sync", "0");
    SpaceSim::Map(SPACE_MAP_FILE, R"(
space /dev/vg1 @storage_pool
lvm /dev/vg1 VGU1 1 normal 1000 500 4096
raid /dev/md101 U101 raid1 1.2
space /dev/vg2 @storage_pool
lvm /dev/vg2 VGU2 2 crashed 1000 500 4096
raid /dev/md2 U2 raid1 1.2
raid /dev/md101 U101 raid1 1.2
)");
    int n = 0;
    EXPECT_EQ(Enum({}, &n), (std::vector<std::string>{"/dev/vg1 t4 /dev/vg1 /dev/vg1 d4 b1/-1 f2 0/0",
                                                      "/dev/vg2 t4 /dev/vg2 /dev/vg2 d5 b1/-1 f6 0/0"}));
}

// A job's process: a child that sleeps until the test ends.
class LiveJob {
public:
    LiveJob() : holder_([] { return 0; }) {}
    pid_t pid() const { return holder_.pid(); }

private:
    ChildHolder holder_;
};

TEST_F(SpaceEnumTest, RunningJobsGiveTheirProgress)
{
    Storage();
    LiveJob create, cache;
    // A disk copy from sdh to sdi: one dd, the job of both disks.
    auto dd = qvxtest::DdCopy({"if=/dev/sdh", "of=/dev/sdi"});
    pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    waitpid(gone, nullptr, 0);
    auto job = [&](pid_t pid, const std::string& body) {
        ASSERT_TRUE(WriteFile("/tmp/space/space_building_" + std::to_string(pid) + "_1",
                              "pid=" + std::to_string(pid) + "\n" + body));
    };
    // A pool the map does not know yet, its last disk a spare; steps count
    // only over building devices, which neither job lists.
    job(create.pid(),
        "path=/dev/vg9\nspace_type=4\ndevice_type=1\nbuild_task=1\nstep=9\nraid_level=2\n"
        "disks=/dev/sde3,/dev/sdf3,/dev/sdg3\nis_add_spare=1\n");
    job(cache.pid(), "path=C9\nspace_type=8\ndevice_type=2\nbuild_task=3\nstep=12\npool_path=/dev/md5\n");
    job(gone, "path=/volume2\nspace_type=1\ndevice_type=2\nbuild_task=3\nstep=9\n");
    // A disk copy of the unused space's array.
    job(dd->pid(),
        "path=/dev/md7\nspace_type=16\ndevice_type=2\nbuild_task=5\nstep=2\n"
        "building_devices=/dev/sdh /dev/sdi\n");
    ASSERT_TRUE(WriteFile("/tmp/tenvdd.sdh." + std::to_string(dd->pid()), "1048576/4194304\n"));
    ASSERT_TRUE(WriteFile("/tmp/tenvdd.sdi." + std::to_string(dd->pid()), "2097152/4194304\n"));

    SPACE_INFO* raw = nullptr;
    int n = TENVSpaceInfoEnum(&kAll, &raw);
    SpaceList list(raw, TENVSpaceInfoListFree);
    std::vector<std::string> got;
    const SPACE_INFO* last = nullptr;
    for (const SPACE_INFO* s = raw; s != nullptr; s = s->next) {
        got.push_back(Describe(s) + " p" + std::to_string(s->pid == 0 ? 0 : 1));
        last = s;
    }
    EXPECT_EQ(n, 8);
    EXPECT_EQ(got, (std::vector<std::string>{
                       "/dev/md3 t1 /volume2 /dev/md3 d2 b2/12 f0 10/100 p0",
                       "/dev/md4 t2 iqn.lun4 /dev/md4 d2 b1/-1 f2 0/0 p0",
                       "/dev/md5 t8 C5 /dev/md5 d2 b3/3 f8 0/0 p1",
                       "/dev/md7 t16 @unused /dev/md7 d2 b3/5 f0 3/8 p1",
                       "/dev/vg2/volume_4 t1 /volume4 /dev/vg2 d4 b1/-1 f0 0/0 p0",
                       "/dev/vg2/iscsi_0 t2 iqn.lun-0 /dev/vg2 d4 b1/-1 f0 0/0 p0",
                       "/dev/vg2 t4 /dev/vg2 /dev/vg2 d4 b1/-1 f0 0/0 p0",
                       "/dev/vg9 t4  /dev/vg9 d1 b3/1 f0 0/0 p1",
                   }));
    ASSERT_NE(last, nullptr);
    ASSERT_NE(last->pRaidList, nullptr);
    const RAID_INFO* raid = last->pRaidList->pInfo;
    EXPECT_EQ(raid->level, 2);
    EXPECT_EQ(raid->raidDisks, 2);
    std::vector<std::string> members;
    for (const RAID_DISK_LIST* d = raid->pDiskList; d != nullptr; d = d->next) {
        members.push_back(std::string(d->szPath) + ":" + std::to_string(d->state));
    }
    EXPECT_EQ(members, (std::vector<std::string>{"/dev/sde3:1", "/dev/sdf3:1", "/dev/sdg3:16"}));
    EXPECT_FALSE(PathExists("/tmp/space/space_building_" + std::to_string(gone) + "_1"));
}

// The map and the space-building files lie in /tmp/space: what another user
// put there (or a link) is no record of the storage manager's. A job file of
// theirs names no job; a map of theirs is no map to enumerate from.
TEST_F(SpaceEnumTest, RecordsInTmpCountOnlyAsRootsOwn)
{
    Storage();
    LiveJob theirs;
    const std::string job = "/tmp/space/space_building_" + std::to_string(theirs.pid()) + "_1";
    ASSERT_TRUE(WriteFile(job, "pid=" + std::to_string(theirs.pid()) +
                                   "\npath=/dev/vg8\nspace_type=4\ndevice_type=1\nbuild_task=1\nstep=9\n"
                                   "disks=/dev/sde3\n"));
    ASSERT_EQ(chown(job.c_str(), 1000, 1000), 0);
    int n = 0;
    const std::vector<std::string> all = Enum(kAll, &n);
    EXPECT_EQ(n, 7);
    for (const std::string& s : all) {
        EXPECT_EQ(s.find("vg8"), std::string::npos) << s;
    }
    EXPECT_TRUE(PathExists(job));

    ASSERT_EQ(chown(SPACE_MAP_FILE, 1000, 1000), 0);
    EXPECT_EQ(Enum(kAll, &n), std::vector<std::string>{});
    EXPECT_EQ(n, -1);
    ASSERT_EQ(chown(SPACE_MAP_FILE, 0, 0), 0);
    ASSERT_EQ(rename(SPACE_MAP_FILE, "/tmp/map.xml"), 0);
    ASSERT_EQ(symlink("/tmp/map.xml", SPACE_MAP_FILE), 0);
    EXPECT_EQ(Enum(kAll, &n), std::vector<std::string>{});
    EXPECT_EQ(n, -1);
}

TEST_F(SpaceEnumTest, GetGivesOneRecordNoneOrAnError)
{
    Storage();
    SPACE_INFO* raw = nullptr;
    ASSERT_TRUE(WriteFile("/tmp/vspace_layer.status", ""));
    EXPECT_EQ(TENVSpaceInfoGet("/dev/md9", &raw), 0);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(TENVSpaceInfoGet("/dev/md3", &raw), 1);
    SpaceList list(raw, TENVSpaceInfoListFree);
    ASSERT_NE(raw, nullptr);
    EXPECT_STREQ(raw->szPath, "/dev/md3");
    EXPECT_EQ(raw->next, nullptr);
    EXPECT_EQ(TENVSpaceInfoGet(nullptr, &raw), -1);
}

// A cache device on md3 names md3's space; md4's line does not parse, and
// its record stays without layers.
TEST_F(SpaceEnumTest, LayerLinesAndTheirFailures)
{
    Storage();
    ASSERT_TRUE(WriteFile("/tmp/vspace_layer.status",
                          "U3=\"SPACE:/dev/md3,FCACHE:/dev/mapper/cachedev_3,REFERENCE:/volume2\"\n"
                          "U4=\"SPACE\"\n"));
    SPACE_INFO* raw = nullptr;
    ASSERT_EQ(TENVSpaceInfoGet("/dev/mapper/cachedev_3", &raw), 1);
    SpaceList one(raw, TENVSpaceInfoListFree);
    EXPECT_STREQ(raw->szPath, "/dev/md3");
    EXPECT_EQ(raw->next, nullptr);

    int n = 0;
    const std::vector<std::string> all = Enum(kAll, &n);
    EXPECT_EQ(n, 7);
    EXPECT_NE(std::find(all.begin(), all.end(), "/dev/md4 t2 iqn.lun4 /dev/md4 d2 b1/-1 f2 0/0"), all.end());
}

// The profile's own appliance is its one volume space.
TEST(SpaceEnumProfile, OwnVolume)
{
    ApplianceTest::ResetAppliance();
    SPACE_INFO* raw = nullptr;
    ASSERT_EQ(TENVSpaceInfoEnum(&kAll, &raw), 1);
    SpaceList list(raw, TENVSpaceInfoListFree);
    EXPECT_EQ(raw->type, SPACE_TYPE_VOLUME);
    EXPECT_STREQ(raw->szReference, "/volume1");
}

}  // namespace
