// Deleting spaces over a described storage state (the map, md arrays, the
// LVM model with a pool's metadata area, layer lines): what goes, in which
// order, what stays, and the names a pool's new logical volumes get.
#include <algorithm>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "child_holder.h"
#include "core/err.h"
#include "ha.h"
#include "kdouble.h"
#include "lvm.h"
#include "md.h"
#include "qvx/raii.h"
#include "space.h"
#include "storage/lvm.h"
#include "storage/pool_meta.h"
#include "storage/err.h"
#include "storage/raid.h"
#include "storage/space.h"
#include "storage/space_block.h"
#include "storage/space_delete.h"
#include "storage/space_map.h"
#include "storage/space_map_dump.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::KDouble;
using qvxtest::LvmSim;
using qvxtest::MdSim;
using qvxtest::SpaceSim;
using SpaceList = std::unique_ptr<SPACE_INFO, decltype(&TENVSpaceInfoListFree)>;

const char kStatus[] = "/tmp/vspace_layer.status";
const char kArea[] = "/dev/vg2/" SPACE_POOL_META_AREA_NAME;

// The index of the first recorded tool call beginning with the text, or -1.
int CallAt(const std::vector<std::string>& order, const std::string& call)
{
    auto it = std::find_if(order.begin(), order.end(), [&](const std::string& c) { return c.rfind(call, 0) == 0; });
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

bool Called(const std::string& call) { return CallAt(ApplianceTest::ToolCallOrder(), call) >= 0; }

// The tool calls that change something: those that only read (a member's
// superblock, the groups, the physical volumes) are left out.
std::vector<std::string> Changes()
{
    std::vector<std::string> out;
    for (const std::string& c : ApplianceTest::ToolCallOrder()) {
        if (c.rfind("mdadm -E ", 0) != 0 && c.rfind("vgs ", 0) != 0 && c.rfind("pvs ", 0) != 0 &&
            c.rfind("get_key_value ", 0) != 0) {
            out.push_back(c);
        }
    }
    return out;
}

std::string MetaOf(const char* key)
{
    char buf[256] = "";
    SpacePoolMetaSelector sel{.szKey = key, .szValue = nullptr};
    return TENVSpacePoolMetaGet("/dev/vg2", &sel, buf, sizeof buf) == 1 ? buf : "<none>";
}

class SpaceDeleteTest : public ApplianceTest {
protected:
    // md3 the volume /volume2; pool vg2 over md101 with the volume
    // /volume4, the LUN iqn.lun-0 and their metadata keys, and extra LUN
    // lines as given.
    void Storage(const std::string& moreLuns = "")
    {
        for (int md : {3, 101}) {
            const std::string n = md == 3 ? "3" : "6";
            MdSim::Array(md, {"bytes=1073741824", "major=1", "minor=2", "level=1", "raid=2", "active=2"});
            for (const std::string& member : {"sdc" + n, "sdd" + n}) {
                MdSim::Member(md, member, "in_sync", member[2] == 'c' ? "0" : "1");
                MdSim::Superblock(member, {"uuid=U" + std::to_string(md), "md=" + std::to_string(md)});
            }
        }
        SpaceSim::Map(SPACE_MAP_FILE, R"(
space /dev/md3 /volume2
raid /dev/md3 U3 raid1 1.2
volume /volume2 /dev/md3
space /dev/vg2 @storage_pool
lvm /dev/vg2 VGU2 1 normal 1000 500 4096
raid /dev/md101 U101 raid1 1.2
volume /volume4 /dev/vg2/volume_4
iscsitrg iqn.lun-0 /dev/vg2/iscsi_0
)" + moreLuns);
        lvm_.Group(2, {"/dev/md101"}, 1ULL << 30, "VGU2");
        lvm_.Volume(2, "volume_4", 4 << 20, false, LvmSim::MakeUuid("volume_4"));
        lvm_.Volume(2, "iscsi_0", 4 << 20, false);
        lvm_.Volume(2, SPACE_POOL_META_AREA_NAME, 1 << 20);
        std::string header = std::string("TENVARIX_POOL_META_SUPER_BLOCK") + std::string(34, '\0');
        header += std::string{0, 0, 0, 1} + std::string(4, '\0');
        SpaceSim::PutBytes(kArea, 0, header + std::string(8192, '\0'));
        MetaAdd({{"volume_4", "/volume4"}, {"iscsi_0", "iqn.lun-0"}});
    }

    // Slots added to vg2's metadata, in order (a free slot first).
    static void MetaAdd(const std::vector<std::pair<const char*, const char*>>& slots)
    {
        SPACE_POOL_META_OP op;
        SpacePoolMetaOps ops;
        ASSERT_EQ(TENVSpacePoolMetaOpen("/dev/vg2", SPACE_POOL_META_RDWR, &op, &ops), 0);
        qvx::Fd fd(op.fd);
        for (const auto& [key, value] : slots) {
            ASSERT_EQ(ops.add(&op, key, value), 0) << key;
        }
    }

    // md7, RAID1 of UUID uuid on sdc1 and sdd1, whose disks are real ones
    // carrying the block.
    void Md7OnTwoDisks(const std::string& uuid, const std::vector<std::string>& block)
    {
        disks_.clear();
        MdSim::Array(7, {"bytes=1048576", "major=1", "minor=2", "level=1", "raid=2", "active=2"});
        for (const char* d : {"sdc", "sdd"}) {
            disks_.push_back(qvxtest::MakeDisk(std::string("/dev/") + d));
            MdSim::Disk(d, 2048);
            MdSim::Partition(d, 1, 1024);
            const std::string member = std::string(d) + "1";
            MdSim::Member(7, member, "in_sync", d[2] == 'c' ? "0" : "1");
            MdSim::Superblock(member, {"uuid=" + uuid, "md=7"});
            SpaceSim::Block(std::string("/dev/") + d, block);
        }
    }

    // Nothing of md7 on its disks: no superblock, no block.
    static void Md7Gone()
    {
        for (const char* member : {"sdc1", "sdd1"}) {
            EXPECT_FALSE(MdSim::HasSuperblock(member)) << member;
        }
        std::unique_ptr<TENV_BLOCK, decltype(&TENVSpaceBlockFree)> block(TENVSpaceBlockAlloc(), TENVSpaceBlockFree);
        for (const char* disk : {"/dev/sdc", "/dev/sdd"}) {
            EXPECT_EQ(TENVSpaceDiskBlockGet(disk, block.get()), 0) << disk;
        }
    }

    LvmSim lvm_;
    std::vector<std::unique_ptr<qvxtest::LoopDevice>> disks_;
};

TEST_F(SpaceDeleteTest, APathThatNamesNoSpaceChangesNothing)
{
    Storage();
    const std::string map = ReadFile(SPACE_MAP_FILE);
    EXPECT_EQ(TENVSpaceDelete("/dev/md9"), 0);
    EXPECT_EQ(ToolCallOrder(), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(SPACE_MAP_FILE), map);
    EXPECT_EQ(TENVSpaceDelete(nullptr), -1);
    // No space has an empty path: a job's record without one must not be
    // taken for it.
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVSpaceDelete(""), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(ToolCallOrder(), std::vector<std::string>{});
}

// lvremove given a group (a path ending "/", or one that reaches it through
// "." or "..") removes every volume of it: such a name is refused before any
// tool runs, and the pool's metadata stays as it was.
TEST_F(SpaceDeleteTest, AVolumeNameThatIsNoneIsRefused)
{
    Storage();
    const std::string area = SpaceSim::Bytes(kArea, 0, 8192);
    for (const char* space : {"/dev/vg2/", "/dev/vg2/.", "/dev/vg2/..", "", "/"}) {
        SCOPED_TRACE(space);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVSpacePoolLVDelete("/dev/vg2", space), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        EXPECT_EQ(ToolCallOrder(), std::vector<std::string>{});
        EXPECT_EQ(SpaceSim::Bytes(kArea, 0, 8192), area);
        EXPECT_NE(SyslogText().find("Bad parameters"), std::string::npos);
    }
    // Nor is a pool path that reaches its group, or another, through "." or
    // "..": "/dev/vg2/../vg3" with "lv" would be group vg3's volume.
    for (const char* pool : {"", "/dev/vg2/", "/dev/vg2/..", "/dev/vg2/../vg3", "/dev//vg2"}) {
        SCOPED_TRACE(pool);
        EXPECT_EQ(TENVSpacePoolLVDelete(pool, "/dev/vg2/volume_4"), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        EXPECT_EQ(TENVLVMLVRemove(pool, "volume_4"), -1);
    }
    for (const char* name : {"", ".", ".."}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TENVLVMLVRemove("/dev/vg2", name), -1);
    }
    // A volume of another group (or none) is not the pool's volume of that
    // name: only the folder decides, its last name alone would match.
    for (const char* space : {"/dev/vg20/volume_4", "/dev/vg/volume_4", "/dev/vg2x/volume_4", "volume_4/"}) {
        SCOPED_TRACE(space);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVSpacePoolLVDelete("/dev/vg2", space), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    }
    EXPECT_EQ(ToolCallOrder(), std::vector<std::string>{});
    EXPECT_TRUE(LvmSim::VolumeExists(2, "volume_4"));
    EXPECT_TRUE(LvmSim::VolumeExists(2, "iscsi_0"));
    EXPECT_EQ(MetaOf("volume_4"), "/volume4");
}

TEST_F(SpaceDeleteTest, AVolumeInAPoolTakesOnlyItsVolumeAndKey)
{
    Storage();
    // A map rebuild that fails (its copies' folder no real one) leaves the
    // deletion done.
    ASSERT_EQ(mkdir("/tmp/elsewhere", 0755), 0);
    ASSERT_EQ(symlink("/tmp/elsewhere", SPACE_HISTORY_DIR), 0);
    EXPECT_EQ(TENVSpaceDelete("/dev/vg2/volume_4"), 0);
    EXPECT_NE(SyslogText().find("failed to re-dump files of space"), std::string::npos);
    EXPECT_FALSE(LvmSim::VolumeExists(2, "volume_4"));
    EXPECT_TRUE(LvmSim::VolumeExists(2, "iscsi_0"));
    EXPECT_TRUE(LvmSim::GroupExists(2));
    EXPECT_EQ(MetaOf("volume_4"), "<none>");
    EXPECT_EQ(MetaOf("iscsi_0"), "iqn.lun-0");
    EXPECT_FALSE(Called("mdadm -S"));
    EXPECT_FALSE(Called("vgremove"));
}

TEST_F(SpaceDeleteTest, APoolGoesLayersFirstThenGroupArraysAndMap)
{
    Storage();
    ASSERT_TRUE(WriteFile(kStatus, LvmSim::MakeUuid("volume_4") +
                                       "=\"SPACE:/dev/vg2/volume_4,SNAPSHOT_ORG:/dev/mapper/vol4-origin,"
                                       "REFERENCE:/volume4\"\n"));
    SetToolAnswer("dmsetup", "", 0, "remove vol4-origin");
    LvmSim::Pv("/dev/sda4");  // on a disk of no array of the pool
    EXPECT_EQ(TENVSpaceDelete("/dev/vg2"), 0) << SyslogText();
    const auto order = ToolCallOrder();
    const int layer = CallAt(order, "dmsetup remove vol4-origin");
    const int group = CallAt(order, "vgremove");
    const int array = CallAt(order, "mdadm -S /dev/md101");
    ASSERT_GE(layer, 0);
    EXPECT_LT(layer, group);
    EXPECT_LT(group, array);
    EXPECT_FALSE(LvmSim::GroupExists(2));
    EXPECT_EQ(ReadFile(kStatus).find("volume_4"), std::string::npos);
    // The system and swap arrays, and md3 of another space, stay.
    EXPECT_EQ(std::count(order.begin(), order.end(), "mdadm -S /dev/md0"), 0);
    EXPECT_EQ(std::count(order.begin(), order.end(), "mdadm -S /dev/md1"), 0);
    EXPECT_EQ(std::count(order.begin(), order.end(), "mdadm -S /dev/md3"), 0);
    const auto pvs = LvmSim::Pvs();
    EXPECT_NE(std::find(pvs.begin(), pvs.end(), "/dev/sda4 -"), pvs.end()) << ::testing::PrintToString(pvs);
    // The map was rebuilt from the disks, which carry no pool.
    EXPECT_EQ(ReadFile(SPACE_MAP_FILE).find("vg2"), std::string::npos);
}

// md numbers move when arrays are stopped and assembled again: a space the
// map still records on /dev/md31 (array 4040...) while md31 is now another
// array (3131..., on sdw1 and sdx1, a volume with a layer of its own), and a
// pool whose group number is another group's now. Nothing of the other array
// or group is stopped, wiped or removed; the deletion removes only what is
// still the space's, and says what it left.
TEST_F(SpaceDeleteTest, AStaleRecordNeverTakesWhatNowHasItsNumber)
{
    const std::string u40 = "40404040:40404040:40404040:40404040";
    const std::string u31 = "31313131:31313131:31313131:31313131";
    const std::string otherLayer =
        u31 + "=\"SPACE:/dev/md31,SNAPSHOT_ORG:/dev/mapper/vol9-origin,REFERENCE:/volume9\"\n";
    struct Case {
        const char* name;
        const char* space;
        std::string map;
        int found;  // spaces of the path: a pool with nothing of its own is none
        std::vector<std::string> logged;
        std::string cut = "";  // text taken out of the written map: a damaged record
    } cases[] = {
        {"a volume on the array",
         "/dev/md31",
         "space /dev/md31 /volume4\nraid /dev/md31 " + u40 + " raid1 1.2\nvolume /volume4 /dev/md31\n",
         1,
         {"RAID /dev/md31 left out of space /dev/md31: its UUID " + u31 + " is not the space's " + u40,
          "space /dev/md31 has no array of its own left"}},
        {"a pool on the array, its group's number another's",
         "/dev/vg5",
         "space /dev/vg5 @storage_pool\nlvm /dev/vg5 VGU5 1 normal 1000 500 4096\nraid /dev/md31 " + u40 +
             " raid1 1.2\nvolume /volume5 /dev/vg5/volume_5\n",
         0,
         {"RAID /dev/md31 left out of space /dev/vg5", "volume group /dev/vg5 left out of space /dev/vg5: its UUID " +
                                                           LvmSim::MakeUuid("vg5") + " is not the space's VGU5"}},
        // A record that lost its UUID cannot tell its array from the one
        // that has the number now.
        {"a volume whose record keeps no UUID",
         "/dev/md31",
         "space /dev/md31 /volume4\nraid /dev/md31 " + u40 + " raid1 1.2\nvolume /volume4 /dev/md31\n",
         1,
         {"RAID /dev/md31 left out of space /dev/md31: its record keeps no UUID",
          "space /dev/md31 has no array of its own left"},
         " uuid=\"" + u40 + "\""},
        {"a pool whose records keep no UUID",
         "/dev/vg5",
         "space /dev/vg5 @storage_pool\nlvm /dev/vg5 VGU5 1 normal 1000 500 4096\nraid /dev/md31 " + u40 +
             " raid1 1.2\nvolume /volume5 /dev/vg5/volume_5\n",
         0,
         {"RAID /dev/md31 left out of space /dev/vg5",
          "volume group /dev/vg5 left out of space /dev/vg5: its record keeps no UUID"},
         " uuid=\"VGU5\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        Storage();
        MdSim::Array(31, {"bytes=1073741824", "major=1", "minor=2", "level=1", "raid=2", "active=2"});
        for (const char* member : {"sdw1", "sdx1"}) {
            MdSim::Member(31, member, "in_sync", member[2] == 'w' ? "0" : "1");
            MdSim::Superblock(member, {"uuid=" + u31, "md=31"});
        }
        lvm_.Group(5, {"/dev/md31"}, 1ULL << 30, LvmSim::MakeUuid("vg5"));
        lvm_.Volume(5, "volume_9", 4 << 20, false);
        SpaceSim::Map(SPACE_MAP_FILE, c.map);
        if (!c.cut.empty()) {
            std::string map = ReadFile(SPACE_MAP_FILE);
            const size_t at = map.find(c.cut);
            ASSERT_NE(at, std::string::npos) << map;
            ASSERT_TRUE(WriteFile(SPACE_MAP_FILE, map.erase(at, c.cut.size())));
        }
        ASSERT_TRUE(WriteFile(kStatus, otherLayer));

        SPACE_INFO* raw = nullptr;
        ASSERT_EQ(TENVSpaceInfoGet(c.space, &raw), c.found);
        SpaceList found(raw, TENVSpaceInfoListFree);
        for (const SPACE_INFO* f = found.get(); f != nullptr; f = f->next) {
            EXPECT_EQ(f->pRaidList, nullptr);
            EXPECT_EQ(f->pVGInfo, nullptr);
        }
        EXPECT_EQ(TENVSpaceDelete(c.space), 0) << SyslogText();
        for (const std::string& call : Changes()) {
            EXPECT_EQ(call.find("md31"), std::string::npos) << call;
            EXPECT_EQ(call.find("sdw"), std::string::npos) << call;
            EXPECT_EQ(call.find("sdx"), std::string::npos) << call;
            EXPECT_EQ(call.find("vg5"), std::string::npos) << call;
            EXPECT_EQ(call.find("vol9"), std::string::npos) << call;
        }
        EXPECT_TRUE(MdSim::Exists(31));
        EXPECT_TRUE(MdSim::HasSuperblock("sdw1"));
        EXPECT_TRUE(MdSim::HasSuperblock("sdx1"));
        EXPECT_TRUE(LvmSim::GroupExists(5));
        EXPECT_TRUE(LvmSim::VolumeExists(5, "volume_9"));
        EXPECT_EQ(ReadFile(kStatus), otherLayer);
        const std::string log = SyslogText();
        for (const std::string& line : c.logged) {
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        }
    }
}

TEST_F(SpaceDeleteTest, AFailingArrayRemovalStopsBeforeTheBlocksAndMap)
{
    Storage();
    SetToolAnswer("mdadm", "", 1, "-S /dev/md101");
    const std::string map = ReadFile(SPACE_MAP_FILE);
    EXPECT_EQ(TENVSpaceDelete("/dev/vg2"), -1);
    EXPECT_NE(SyslogText().find("failed to remove /dev/md101 (0x"), std::string::npos);
    EXPECT_EQ(ReadFile(SPACE_MAP_FILE), map);
}

// A damaged map that counts the system array (by its own UUID) among a pool's
// arrays: nothing of the pool goes, not its layers, its group, nor its other
// array.
TEST_F(SpaceDeleteTest, ASpaceThatNamesASystemArrayKeepsEverything)
{
    Storage();
    SpaceSim::Map(SPACE_MAP_FILE, R"(
space /dev/vg2 @storage_pool
lvm /dev/vg2 VGU2 1 normal 1000 500 4096
raid /dev/md101 U101 raid1 1.2
raid /dev/md0 3f1e2d3c:4b5a6978:8796a5b4:c3d2e1f0 raid1 0.90
volume /volume4 /dev/vg2/volume_4
)");
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVSpaceDelete("/dev/vg2"), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(Changes(), std::vector<std::string>{});
    EXPECT_TRUE(LvmSim::GroupExists(2));
    EXPECT_TRUE(MdSim::Exists(101));
    EXPECT_TRUE(MdSim::Exists(0));
    EXPECT_NE(SyslogText().find("failed to remove /dev/md0 (0xD00)"), std::string::npos) << SyslogText();
}

TEST_F(SpaceDeleteTest, HighAvailabilityDeletesThePoolsReplicatedDevice)
{
    Storage();
    qvxtest::HaSim::SetRunning();
    EXPECT_EQ(TENVSpaceDelete("/dev/vg2"), 0);
    const auto calls = qvxtest::HaSim::Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "TENVHASpaceDelete\t/dev/vg2"), calls.end())
        << ::testing::PrintToString(calls);
}

TEST_F(SpaceDeleteTest, ALogicalVolumeLeftBehindIsCleanedOnlyForAPlainName)
{
    Storage();
    SetToolAnswer("lvremove", "", 5);
    // A user's link at the name of the tool's log in /var/log, which others
    // can write: the log is root's own file, never what the link leads to.
    WriteFile("/etc/secret", "kept\n", 0600);
    ASSERT_EQ(symlink("/etc/secret", "/var/log/dmsetup_remove_log"), 0);
    ASSERT_EQ(lchown("/var/log/dmsetup_remove_log", 1000, 1000), 0);
    struct Case {
        const char* pool;
        const char* space;
        const char* mapper;  // what dmsetup removes by hand, or NULL
    } cases[] = {
        {"/dev/vg2", "/dev/vg2/volume_4", "/dev/mapper/vg2-volume_4"},
        {"/dev/vgx", "/dev/vgx/volume_4", nullptr},
        {"/dev/vg2", "/dev/vg2/a b;true", "/dev/mapper/vg2-a b;true"},  // one word each
        {"/dev/vg2", "iscsi_0", "/dev/mapper/vg2-iscsi_0"},             // a bare name is the pool's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pool) + " " + c.space);
        const size_t before = ToolArgvs("dmsetup").size();
        EXPECT_EQ(TENVSpacePoolLVDelete(c.pool, c.space), 0);
        const auto argvs = ToolArgvs("dmsetup");
        if (c.mapper == nullptr) {
            EXPECT_EQ(argvs.size(), before);
        } else {
            ASSERT_EQ(argvs.size(), before + 1);
            EXPECT_EQ(argvs.back(), (std::vector<std::string>{"remove", c.mapper}));
        }
    }
    EXPECT_TRUE(PathExists("/dev/vg2"));
    EXPECT_EQ(MetaOf("volume_4"), "<none>");
    EXPECT_EQ(ReadFile("/etc/secret"), "kept\n");
    struct stat st;
    ASSERT_EQ(lstat("/var/log/dmsetup_remove_log", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0);
}

TEST_F(SpaceDeleteTest, NamesOfANewLogicalVolume)
{
    Storage("iscsitrg iqn.lun-2 /dev/vg2/iscsi_2\n");
    struct Case {
        const char* ref;
        const char* pool;
        const char* name;
        const char* want;  // NULL: fails
    } cases[] = {
        {"/volume3", nullptr, nullptr, "volume_3"},     {"lv", nullptr, nullptr, "lv"},
        {"iqn.lun-0", "/dev/vg2", "wished", "iscsi_0"},  // the metadata key wins
        {"iqn.new", "/dev/vg2", "wished", "wished"},    {"iqn.new", "/dev/vg2", "", "iscsi_1"},
        {"iqn.new", nullptr, nullptr, nullptr},         {"iqn.new", "/dev/vg7", nullptr, nullptr},  // no such pool
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        SPACE_POOL_LV_NAME_INPUT in{.szReference = c.ref, .szPoolPath = c.pool, .szName = c.name};
        char buf[64] = "";
        if (c.want == nullptr) {
            EXPECT_EQ(TENVSpacePoolLVNameGet(&in, buf, sizeof buf), -1);
        } else {
            EXPECT_EQ(TENVSpacePoolLVNameGet(&in, buf, sizeof buf), 0);
            EXPECT_STREQ(buf, c.want);
        }
    }
}

// A volume's slot holds the description a web user typed, which may spell a
// LUN's reference: a LUN's name comes only from a LUN slot, so a deletion by
// that name never reaches the data volume.
TEST_F(SpaceDeleteTest, ALunIsNamedOnlyByALunSlot)
{
    Storage();
    // volume_1 takes the first slot (freed by volume_4).
    ASSERT_EQ(TENVSpacePoolMetaDelete("/dev/vg2", "volume_4"), 0);
    MetaAdd({{"volume_1", "iqn.lun-0"}, {"volume_7", "iqn.desc"}, {"iscsi_x", "iqn.desc"}});
    struct Case {
        const char* ref;
        const char* name;
        const char* want;
    } cases[] = {
        {"iqn.lun-0", "wished", "iscsi_0"},
        {"iqn.desc", "wished", "wished"},
        {"iqn.desc", "", "iscsi_1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ref) + " " + c.name);
        SPACE_POOL_LV_NAME_INPUT in{.szReference = c.ref, .szPoolPath = "/dev/vg2", .szName = c.name};
        char buf[64] = "";
        EXPECT_EQ(TENVSpacePoolLVNameGet(&in, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, c.want);
    }
}

// A space on a single disk is known by its path alone, and a path names
// whatever disk has it now: such a space is taken (its layers, its block)
// only while the disk's block names it, and a system partition or a running
// array's member never is one. The disk keeps its bytes otherwise.
TEST_F(SpaceDeleteTest, ASingleDiskSpaceTakesOnlyADiskWhoseBlockNamesIt)
{
    struct Case {
        const char* name;
        const char* space;               // the record's path; /volume3 (sdc) or /volume1 (sda)
        std::vector<std::string> block;  // what sdc carries; none when empty
        int result;
        bool erased;
        const char* logged;
    } cases[] = {
        {"its own block", "/dev/sdc1", {"type=1", "reference=/volume3"}, 0, true, ""},
        {"a disk swapped in, without a block",
         "/dev/sdc1",
         {},
         0,
         false,
         "space /dev/sdc1: the disk at its path carries no block that names it"},
        {"a disk with another space's block",
         "/dev/sdc1",
         {"type=1", "reference=/volume1"},
         0,
         false,
         "space /dev/sdc1: the disk at its path carries no block that names it"},
        {"the system partition", "/dev/sda1", {}, -1, false, "failed to remove /dev/sda1 (0xD00)"},
        {"a member of the data array", "/dev/sda3", {}, -1, false, "failed to remove /dev/sda3 (0xD00)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        const bool onSdc = std::string(c.space).starts_with("/dev/sdc");
        auto sdc = qvxtest::MakeDisk("/dev/sdc");
        SpaceSim::PutBytes(sdc->Path(), 20480, std::string(4096, c.block.empty() ? '\xAA' : '\0'));
        if (!c.block.empty()) {
            SpaceSim::Block(sdc->Path(), c.block);
        }
        const std::string disk = onSdc ? sdc->Path() : "/dev/sda";
        const std::string reference = onSdc ? "/volume3" : "/volume1";
        SpaceSim::Map(SPACE_MAP_FILE, "space " + std::string(c.space) + " " + reference + "\nvolume " + reference +
                                          " " + c.space + "\n");
        const std::string before = SpaceSim::Bytes(disk, 20480, 4096);
        SPACE_INFO* raw = nullptr;
        ASSERT_EQ(TENVSpaceInfoGet(c.space, &raw), 1);
        EXPECT_EQ(raw->deviceType, 3);
        TENVSpaceInfoListFree(raw);

        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVSpaceDelete(c.space), c.result) << SyslogText();
        if (c.erased) {
            EXPECT_EQ(SpaceSim::Bytes(disk, 20480, 1368), std::string(1368, '\0'));
        } else {
            EXPECT_TRUE(SpaceSim::Bytes(disk, 20480, 4096) == before);
        }
        EXPECT_NE(SyslogText().find(c.logged), std::string::npos) << SyslogText();
    }
}

// Two running arrays may carry one UUID: the halves of a mirror assembled
// apart, or a disk cloned from a member. Removing one, directly or by its
// space's deletion, wipes its own members and never the other's, also when
// the other does not answer at its node (the kernel still holds its member).
TEST_F(SpaceDeleteTest, AnotherRunningArrayOfTheSameUuidKeepsItsSuperblocks)
{
    const std::string uuid = "5a5a5a5a:5a5a5a5a:5a5a5a5a:5a5a5a5a";
    struct Case {
        const char* name;
        bool bySpace;
        bool otherNodeGone;
    } cases[] = {
        {"the array removed", false, false},
        {"its space deleted", true, false},
        {"the other array without its node", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        for (const char* disk : {"sdw", "sdx", "sdy"}) {
            MdSim::Disk(disk, 1 << 20);
            MdSim::Partition(disk, 1, 1 << 19);
        }
        MdSim::Array(5, {"bytes=1073741824", "major=1", "minor=2", "level=1", "raid=2", "active=2"});
        MdSim::Array(6, {"bytes=1073741824", "major=1", "minor=2", "level=1", "raid=2", "active=1"});
        MdSim::Member(5, "sdw1", "in_sync", "0");
        MdSim::Member(5, "sdx1", "in_sync", "1");
        MdSim::Member(6, "sdy1", "in_sync", "0");
        for (const char* member : {"sdw1", "sdx1", "sdy1"}) {
            MdSim::Superblock(member, {"uuid=" + uuid, "md=5"});
        }
        if (c.otherNodeGone) {
            ASSERT_EQ(unlink("/dev/md6"), 0);
        }
        if (c.bySpace) {
            SpaceSim::Map(SPACE_MAP_FILE,
                          "space /dev/md5 /volume5\nraid /dev/md5 " + uuid + " raid1 1.2\nvolume /volume5 /dev/md5\n");
            EXPECT_EQ(TENVSpaceDelete("/dev/md5"), 0) << SyslogText();
        } else {
            RAID_INFO* info = nullptr;
            ASSERT_EQ(TENVRAIDInfoGet("/dev/md5", &info), 1);
            EXPECT_EQ(TENVRAIDRemove(info), 0);
            TENVRAIDInfoFree(info);
        }
        EXPECT_FALSE(MdSim::Exists(5));
        EXPECT_TRUE(MdSim::Exists(6));
        EXPECT_FALSE(MdSim::HasSuperblock("sdw1"));
        EXPECT_FALSE(MdSim::HasSuperblock("sdx1"));
        EXPECT_TRUE(MdSim::HasSuperblock("sdy1"));
        EXPECT_FALSE(Called("mdadm --zero-superblock /dev/sdy1"));
        EXPECT_NE(SyslogText().find("RAID superblock of '/dev/sdy1' is kept: it belongs to a running array"),
                  std::string::npos);
    }
}

// Every appliance names its first pool "vg1", so a foreign disk's array
// carries a group of that name too. Deleting the space of such an array
// leaves the live pool on md8 whole, its group and its volume; an array with
// a group of its own takes that group with it.
TEST_F(SpaceDeleteTest, ADeletionTakesOnlyTheGroupOfItsOwnArrays)
{
    const std::string live = LvmSim::MakeUuid("live vg1");
    const std::string foreign = LvmSim::MakeUuid("another appliance's vg1");
    struct Case {
        const char* name;
        bool foreignGroup;  // md7 shown in a vg1 of its own, else in vg3 of the model
    } cases[] = {
        {"a foreign array in a group named like the live pool", true},
        {"an array with its own group", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        for (int md : {7, 8}) {
            MdSim::Array(md, {"bytes=1073741824", "major=1", "minor=2", "level=1", "raid=2", "active=2"});
        }
        MdSim::Member(7, "sdu1", "in_sync", "0");
        MdSim::Superblock("sdu1", {"uuid=U7", "md=7"});
        lvm_.Group(1, {"/dev/md8"}, 1ULL << 30, live);
        lvm_.Volume(1, "volume_1", 4 << 20, false);
        if (c.foreignGroup) {
            LvmSim::AnswerPvs({{"/dev/md8", "vg1", live, "volume_1"}, {"/dev/md7", "vg1", foreign, "volume_1"}});
        } else {
            lvm_.Group(3, {"/dev/md7"});
            lvm_.Volume(3, "volume_7", 4 << 20, false);
        }
        SpaceSim::Map(SPACE_MAP_FILE,
                      "space /dev/md7 /volume7\nraid /dev/md7 U7 raid1 1.2\nvolume /volume7 /dev/md7\n");
        EXPECT_EQ(TENVSpaceDelete("/dev/md7"), 0) << SyslogText();
        EXPECT_FALSE(MdSim::Exists(7));
        EXPECT_TRUE(LvmSim::GroupExists(1));
        EXPECT_TRUE(LvmSim::VolumeExists(1, "volume_1"));
        for (const std::string& call : Changes()) {
            EXPECT_EQ(call.find("vg1"), std::string::npos) << call;
            EXPECT_EQ(call.find("md8"), std::string::npos) << call;
        }
        if (c.foreignGroup) {
            EXPECT_TRUE(Called("pvremove -f /dev/md7"));
        } else {
            EXPECT_FALSE(LvmSim::GroupExists(3));
            EXPECT_TRUE(Called("vgremove -f /dev/vg3"));
        }
    }
}

// A pool's group is taken only while it lies on the pool's arrays alone and
// is the one group of its name: one that stands beside a foreign disk's
// group of its name stays with its volumes (the pool's arrays go), and one
// that reaches another space's array keeps the whole pool: nothing of it is
// stopped, wiped or removed.
TEST_F(SpaceDeleteTest, APoolsGroupGoesOnlyWhileItLiesOnThePoolsArrays)
{
    const std::string foreign = LvmSim::MakeUuid("another appliance's vg2");
    struct Case {
        const char* name;
        bool reachesMd3;  // vg2 on md101 and md3 (another space's), else a foreign vg2 on sde
        int result;
        std::string logged;
    } cases[] = {
        {"a group that reaches another space's array", true, -1,
         "space /dev/vg2 is left as it is: volume group /dev/vg2 (VGU2) lies on /dev/md101 and on /dev/md3, outside "
         "the space's arrays"},
        {"a foreign group of its name beside it", false, 0,
         "volume group /dev/vg2 left as it is: another group of its name is on /dev/sde"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        Storage();
        if (c.reachesMd3) {
            LvmSim::Pv("/dev/md3", 2);
        } else {
            LvmSim::AnswerPvs({{"/dev/md101", "vg2", "VGU2", "volume_4"}, {"/dev/sde", "vg2", foreign, "lv"}});
        }
        const std::string map = ReadFile(SPACE_MAP_FILE);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVSpaceDelete("/dev/vg2"), c.result) << SyslogText();
        EXPECT_TRUE(LvmSim::GroupExists(2));
        EXPECT_TRUE(LvmSim::VolumeExists(2, "volume_4"));
        EXPECT_TRUE(LvmSim::VolumeExists(2, "iscsi_0"));
        EXPECT_FALSE(Called("vgremove"));
        EXPECT_FALSE(Called("lvremove"));
        EXPECT_FALSE(Called("pvremove"));
        EXPECT_TRUE(MdSim::Exists(3));
        EXPECT_NE(SyslogText().find(c.logged), std::string::npos) << SyslogText();
        if (c.result != 0) {
            EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
            EXPECT_EQ(Changes(), std::vector<std::string>{});
            EXPECT_TRUE(MdSim::Exists(101));
            EXPECT_EQ(ReadFile(SPACE_MAP_FILE), map);
        }
    }
}

// An array stops and loses its superblocks only while no volume group lies
// on it and beyond the space: a live vg1 on md8 and md7 (an expansion beside
// a map that still lists md7 as its own space, or a damaged map), with
// volumes or without, and a pool whose record took in an array of no group
// of its (a map rebuilt from a copied block). Nothing is stopped, wiped or
// removed; the map and the group stay.
TEST_F(SpaceDeleteTest, AnArrayAGroupReachesBeyondTheSpaceStays)
{
    const std::string live = LvmSim::MakeUuid("live vg1");
    const std::string unused = "space /dev/md7 @unused\nraid /dev/md7 U7 raid1 1.2\n";
    struct Case {
        const char* name;
        const char* space;
        std::string map;
        bool volumes;  // vg1 has volume_1
        bool pool;     // vg2 on md8 alone, the map's pool on md8 and md7; else vg1 on md8 and md7
        std::string logged;
        bool pvsPairsMd7 = false;  // a damaged pvs listing shows md7 in vg2 too
    } cases[] = {
        {"md7 an unused space", "/dev/md7", unused, true, false, "lies on /dev/md7 and on /dev/md8"},
        {"md7 a volume", "/dev/md7", "space /dev/md7 /volume7\nraid /dev/md7 U7 raid1 1.2\nvolume /volume7 /dev/md7\n",
         true, false, "lies on /dev/md7 and on /dev/md8"},
        {"md7 under a group without volumes", "/dev/md7", unused, false, false, "lies on /dev/md7 and on /dev/md8"},
        {"a pool's record holding an array of no group", "/dev/vg2",
         "space /dev/vg2 @storage_pool\nlvm /dev/vg2 VGU2 1 normal 1000 500 4096\nraid /dev/md8 U8 raid1 "
         "1.2\nraid /dev/md7 U7 raid1 1.2\nvolume /volume4 /dev/vg2/volume_4\n",
         true, true, "RAID /dev/md7 is no physical volume of the space's group VGU2"},
        {"a pool's record holding an array that pvs alone pairs with its group", "/dev/vg2",
         "space /dev/vg2 @storage_pool\nlvm /dev/vg2 VGU2 1 normal 1000 500 4096\nraid /dev/md8 U8 raid1 "
         "1.2\nraid /dev/md7 U7 raid1 1.2\nvolume /volume4 /dev/vg2/volume_4\n",
         true, true, "RAID /dev/md7 is no physical volume of the space's group VGU2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        for (int md : {7, 8}) {
            const std::string member = md == 7 ? "sdu1" : "sdv1";
            MdSim::Array(md, {"bytes=1073741824", "major=1", "minor=2", "level=1", "raid=1", "active=1"});
            MdSim::Member(md, member, "in_sync", "0");
            MdSim::Superblock(member, {"uuid=U" + std::to_string(md), "md=" + std::to_string(md)});
        }
        const int vg = c.pool ? 2 : 1;
        lvm_.Group(vg, c.pool ? std::vector<std::string>{"/dev/md8"} : std::vector<std::string>{"/dev/md8", "/dev/md7"},
                   1ULL << 30, c.pool ? "VGU2" : live);
        if (c.volumes) {
            lvm_.Volume(vg, c.pool ? "volume_4" : "volume_1", 4 << 20, false);
        }
        if (c.pvsPairsMd7) {
            LvmSim::AnswerPvs({{"/dev/md8", "vg2", "VGU2", "volume_4"}, {"/dev/md7", "vg2", "VGU2", ""}});
        }
        SpaceSim::Map(SPACE_MAP_FILE, c.map);
        const std::string map = ReadFile(SPACE_MAP_FILE);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVSpaceDelete(c.space), -1) << SyslogText();
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        EXPECT_EQ(Changes(), std::vector<std::string>{});
        EXPECT_TRUE(MdSim::Exists(7));
        EXPECT_TRUE(MdSim::Exists(8));
        EXPECT_TRUE(MdSim::HasSuperblock("sdu1"));
        EXPECT_TRUE(LvmSim::GroupExists(vg));
        EXPECT_EQ(ReadFile(SPACE_MAP_FILE), map);
        EXPECT_NE(SyslogText().find(c.logged), std::string::npos) << SyslogText();
    }
}

// A pool's deletion killed after its group went and its array stopped (and
// a member wiped) left what the next boot assembles again, while the space
// list shows the pool no more: the rerun wipes the superblocks of the
// recorded UUID outside any running array and the blocks that name the
// pool, then drops its record. A wipe that fails keeps the record.
TEST_F(SpaceDeleteTest, APoolCutAfterItsArraysStopIsFinishedByTheRerun)
{
    const std::string x = "7a7a7a7a:7a7a7a7a:7a7a7a7a:7a7a7a7a";
    struct Case {
        const char* name;
        std::vector<std::string> wiped;  // members the killed run wiped
        const char* failingWipe;         // a wipe the rerun fails at, or NULL
    } cases[] = {
        {"killed after its group and its array's stop", {}, nullptr},
        {"killed after its first wipe", {"sdc1"}, nullptr},
        {"a rerun whose wipe fails", {}, "sdd1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        Md7OnTwoDisks(x, {"type=4", "lvm=1", "vg_path=/dev/vg7", "vg_uuid=VGU7", "designed=1", "names=" + x});
        SpaceSim::Map(SPACE_MAP_FILE,
                      "space /dev/vg7 @storage_pool\nlvm /dev/vg7 VGU7 1 normal 1000 500 4096\n"
                      "raid /dev/md7 " +
                          x + " raid1 1.2\n");
        // What the killed run did.
        MdSim::Stop(7);
        for (const std::string& member : c.wiped) {
            RunChecked({"/sbin/mdadm", "--zero-superblock", "/dev/" + member});
        }
        if (c.failingWipe != nullptr) {
            SetToolAnswer("mdadm", "", 1, std::string("--zero-superblock /dev/") + c.failingWipe);
        }
        const std::string map = ReadFile(SPACE_MAP_FILE);

        if (c.failingWipe != nullptr) {
            EXPECT_EQ(TENVSpaceDelete("/dev/vg7"), -1) << SyslogText();
            EXPECT_EQ(ReadFile(SPACE_MAP_FILE), map);
            EXPECT_TRUE(MdSim::HasSuperblock(std::string(c.failingWipe)));
            continue;
        }
        EXPECT_EQ(TENVSpaceDelete("/dev/vg7"), 0) << SyslogText();
        Md7Gone();
        EXPECT_EQ(ReadFile(SPACE_MAP_FILE).find("/dev/vg7"), std::string::npos) << ReadFile(SPACE_MAP_FILE);
    }
}

// A group left holding an array's label is looked at again right before the
// stop: vg7, on md7 alone when the deletion began, grows onto md8 (another
// space's array) while its volume is being removed; md7 is then neither
// stopped nor wiped, and the map keeps the space.
TEST_F(SpaceDeleteTest, AGroupThatGrowsBeyondTheSpaceMeanwhileKeepsItsArray)
{
    for (int md : {7, 8}) {
        const std::string member = md == 7 ? "sdu1" : "sdv1";
        MdSim::Array(md, {"bytes=1073741824", "major=1", "minor=2", "level=1", "raid=1", "active=1"});
        MdSim::Member(md, member, "in_sync", "0");
        MdSim::Superblock(member, {"uuid=U" + std::to_string(md), "md=" + std::to_string(md)});
    }
    const std::string uuid = lvm_.Group(7, {"/dev/md7"});
    lvm_.Volume(7, "volume_7", 4 << 20, false);
    SpaceSim::Map(SPACE_MAP_FILE, "space /dev/md7 @unused\nraid /dev/md7 U7 raid1 1.2\n");
    const std::string map = ReadFile(SPACE_MAP_FILE);
    // lvremove stops as it records its call, before it changes anything.
    KDouble::SetRules({"stop call=open path=/.qvx-sim/calls/lvremove/*.argv"});
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        _exit(TENVSpaceDelete("/dev/md7") == -1 ? 0 : 1);
    }
    qvxtest::ReapOnExit reap{pid, {}};
    int status = 0;
    while ((reap.resume = KDouble::Stopped()).empty() && waitpid(pid, &status, WNOHANG) == 0) {
    }
    ASSERT_EQ(reap.resume.size(), 1u) << "ended before lvremove ran: " << status;
    LvmSim::Pv("/dev/md8", 7);
    ASSERT_EQ(kill(reap.resume[0], SIGCONT), 0);
    reap.resume.clear();
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    reap.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << SyslogText();
    EXPECT_FALSE(Called("mdadm -S"));
    EXPECT_FALSE(Called("mdadm --zero-superblock"));
    EXPECT_TRUE(MdSim::Exists(7));
    EXPECT_TRUE(MdSim::HasSuperblock("sdu1"));
    EXPECT_TRUE(LvmSim::GroupExists(7));
    EXPECT_EQ(ReadFile(SPACE_MAP_FILE), map);
    EXPECT_NE(SyslogText().find("volume group /dev/vg7 (" + uuid + ") lies on /dev/md7 and on /dev/md8"),
              std::string::npos)
        << SyslogText();
}

// A deletion cut after any of its acts (a power cut, a kill) is finished by
// the next: md7 with its own group vg7 and volume, the deletion's acts done
// up to each cut (through the tools, as the deletion does them), then the
// deletion run again. It gives 0 and leaves nothing of the space: no volume,
// group or label, no running array, superblock of its UUID or block naming
// it, no map record.
TEST_F(SpaceDeleteTest, ADeletionCutAfterEachActIsFinishedByTheNext)
{
    const std::string x = "7b7b7b7b:7b7b7b7b:7b7b7b7b:7b7b7b7b";
    const std::vector<std::vector<std::string>> acts = {
        {"/sbin/lvremove", "-f", "/dev/vg7/volume_7"},
        {"/sbin/vgremove", "-f", "/dev/vg7"},
        {"/sbin/pvremove", "-f", "/dev/md7"},
        {"/sbin/mdadm", "-S", "/dev/md7"},
        {"/sbin/mdadm", "--zero-superblock", "/dev/sdc1"},
        {"/sbin/mdadm", "--zero-superblock", "/dev/sdd1"},
    };
    for (size_t cut = 1; cut <= acts.size(); ++cut) {
        const std::string when = "cut after " + acts[cut - 1][0] + " " + acts[cut - 1][2];
        SCOPED_TRACE(when);
        ResetAppliance();
        Md7OnTwoDisks(x, {"type=16", "names=" + x});
        lvm_.Group(7, {"/dev/md7"});
        lvm_.Volume(7, "volume_7", 4 << 20, false);
        SpaceSim::Map(SPACE_MAP_FILE, "space /dev/md7 @unused\nraid /dev/md7 " + x + " raid1 1.2\n");
        for (size_t i = 0; i < cut; ++i) {
            RunChecked(acts[i]);
        }

        EXPECT_EQ(TENVSpaceDelete("/dev/md7"), 0) << SyslogText();
        EXPECT_FALSE(MdSim::Exists(7));
        Md7Gone();
        EXPECT_FALSE(LvmSim::GroupExists(7));
        for (const std::string& pv : LvmSim::Pvs()) {
            EXPECT_EQ(pv.rfind("/dev/md7 ", 0), std::string::npos) << pv;
        }
        EXPECT_EQ(ReadFile(SPACE_MAP_FILE).find("/dev/md7"), std::string::npos);
    }
}

// A space that only a running storage job's record shows (a pool or an
// unused space being made) is none of the map's to delete: refused with its
// own code, nothing run or written. A job's record merged into a map space
// leaves that space to its deletion.
TEST_F(SpaceDeleteTest, ASpaceOnlyARunningJobShowsIsRefused)
{
    Storage();
    qvxtest::ChildHolder job([] { return 0; });
    const std::string prefix = "/tmp/space/space_building_" + std::to_string(job.pid()) + "_";
    const std::string pid = "pid=" + std::to_string(job.pid()) + "\n";
    ASSERT_TRUE(WriteFile(prefix + "1", pid + "path=/dev/vg3\nspace_type=4\ndevice_type=1\nbuild_task=1\nstep=2\n"));
    ASSERT_TRUE(WriteFile(prefix + "2", pid + "path=/dev/md9\nspace_type=16\ndevice_type=2\nbuild_task=1\nstep=2\n"));
    ASSERT_TRUE(WriteFile(prefix + "3", pid + "path=/dev/vg2\nspace_type=4\ndevice_type=1\nbuild_task=3\nstep=3\n"));
    const std::string map = ReadFile(SPACE_MAP_FILE);
    for (const char* space : {"/dev/vg3", "/dev/md9"}) {
        SCOPED_TRACE(space);
        SPACE_INFO* raw = nullptr;
        ASSERT_EQ(TENVSpaceInfoGet(space, &raw), 1);
        EXPECT_EQ(raw->buildState, 3);
        TENVSpaceInfoListFree(raw);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVSpaceDelete(space), -1);
        EXPECT_EQ(TLIBCErrGet(), TENV_ERR_SPACE_UNMAPPED);
        EXPECT_EQ(ToolCallOrder(), std::vector<std::string>{});
        EXPECT_EQ(ReadFile(SPACE_MAP_FILE), map);
    }
    for (int n = 1; n <= 3; ++n) {
        EXPECT_TRUE(PathExists(prefix + std::to_string(n)));
    }
    EXPECT_EQ(TENVSpaceDelete("/dev/vg2"), 0) << SyslogText();
    EXPECT_FALSE(LvmSim::GroupExists(2));
}

// A pool's volume is removed by its group's name: while a foreign disk's
// group carries that name too, the volume, its device node and its key stay.
TEST_F(SpaceDeleteTest, APoolVolumeStaysWhileTwoGroupsCarryThePoolsName)
{
    Storage();
    WriteFile("/dev/mapper/vg2-volume_4", "");
    LvmSim::AnswerPvs({{"/dev/md101", "vg2", "VGU2", "volume_4"},
                       {"/dev/sde", "vg2", LvmSim::MakeUuid("another appliance's vg2"), "volume_4"}});
    EXPECT_EQ(TENVSpaceDelete("/dev/vg2/volume_4"), -1);
    EXPECT_TRUE(LvmSim::VolumeExists(2, "volume_4"));
    EXPECT_TRUE(PathExists("/dev/mapper/vg2-volume_4"));
    EXPECT_FALSE(Called("lvremove"));
    EXPECT_FALSE(Called("dmsetup"));
    EXPECT_EQ(MetaOf("volume_4"), "/volume4");
}

TEST_F(SpaceDeleteTest, NoNameIsLeftOnceAThousandLunsExist)
{
    std::string luns;
    for (int i = 1; i < 1000; ++i) {
        luns += "iscsitrg iqn.l" + std::to_string(i) + " /dev/vg2/iscsi_" + std::to_string(i) + "\n";
    }
    Storage(luns);
    SPACE_POOL_LV_NAME_INPUT in{.szReference = "iqn.new", .szPoolPath = "/dev/vg2", .szName = nullptr};
    char buf[64] = "";
    EXPECT_EQ(TENVSpacePoolLVNameGet(&in, buf, sizeof buf), -1);
    EXPECT_NE(SyslogText().find("failed to get new lv name for /dev/vg2"), std::string::npos);
}

}  // namespace
