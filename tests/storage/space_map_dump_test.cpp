// Rebuilding the space map from the disks: the profile's map reproduced byte
// for byte, a described storage state read back through the map reader, the
// keep rule for arrays without members, the dated copies and their pruning,
// the meta status, the lock and hostile texts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "ata.h"
#include "core/err.h"
#include "core/lock.h"
#include "kdouble.h"
#include "lock_holder.h"
#include "lvm.h"
#include "md.h"
#include "space.h"
#include "storage/space_map.h"
#include "storage/space_map_dump.h"
#include "storage/space_meta.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::AtaSim;
using qvxtest::KDouble;
using qvxtest::LvmSim;
using qvxtest::MdSim;
using qvxtest::SpaceSim;

using SpaceList = std::unique_ptr<SPACE_INFO, decltype(&TENVSpaceInfoListFree)>;
using MetaList = std::unique_ptr<SPACE_META, decltype(&TENVSpaceMetaListFree)>;

// A space read back: path, type, reference, arrays (path level uuid), volume
// group (path uuid designed status sizes) and logical volumes (kind ref path).
std::string Describe(const SPACE_INFO* s)
{
    // Builds one comparable line per space. The array entries are sorted so the order of RAID_LIST
    // does not matter, but logical volumes keep the order the parser gave them, so that order is
    // part of what the tests check.
    std::string d = std::string(s->szPath) + " t" + std::to_string(s->type) + " ref=" + s->szReference + " raids:";
    std::vector<std::string> raids;
    for (const RAID_LIST* r = s->pRaidList; r != nullptr; r = r->next) {
        raids.push_back(std::string(r->pInfo->szDevPath) + "=" + std::to_string(r->pInfo->level) + "=" +
                        r->pInfo->szUUID);
    }
    std::sort(raids.begin(), raids.end());
    for (const auto& r : raids) {
        d += " " + r;
    }
    if (const LVM_VG_INFO* vg = s->pVGInfo) {
        d += std::string(" vg: ") + vg->szPath + " " + vg->szUUID + " " + std::to_string(vg->designedPVCount) + " " +
             std::to_string(vg->status) + " lvs:";
        for (const LVM_LV_INFO* lv = vg->pLVList; lv != nullptr; lv = lv->next) {
            d += " " + std::to_string(lv->kind) + "," + lv->szReference + "," + lv->szPath;
        }
    }
    return d;
}

std::vector<std::string> ReadBack(const char* path)
{
    SPACE_INFO* raw = nullptr;
    // The parser's list is taken over only when it reports at least one space; a count of zero or
    // below gives an empty result.
    int n = TENVSpaceMapFileParse(path, &raw);
    SpaceList list(n > 0 ? raw : nullptr, TENVSpaceInfoListFree);
    std::vector<std::string> out;
    for (const SPACE_INFO* s = list.get(); s != nullptr; s = s->next) {
        out.push_back(Describe(s));
    }
    // Sorted so that comparisons do not depend on the order of spaces in the map file.
    std::sort(out.begin(), out.end());
    return out;
}

// Names in a directory, sorted bytewise, without any entry that starts with a dot. A missing or
// unreadable directory gives an empty vector rather than an error.
std::vector<std::string> Dir(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                names.emplace_back(e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Latest()
{
    // The last name in byte order, read whole. Dated copy names sort by their stamp, so this is
    // the newest copy when nothing else in the folder sorts later. An empty or absent folder gives
    // an empty string.
    auto names = Dir(SPACE_HISTORY_DIR);
    return names.empty() ? "" : ApplianceTest::ReadFile(std::string(SPACE_HISTORY_DIR "/") + names.back());
}

// A pool metadata area (big-endian header, 2048-byte slots).
std::string Area(const std::vector<std::pair<std::string, std::string>>& slots)
{
    // Pads a text with NUL bytes up to width w; the text must be no longer than w.
    auto field = [](const std::string& t, size_t w) { return t + std::string(w - t.size(), '\0'); };
    // Four bytes, most significant first.
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The header is a 64-byte padded magic, version 1 and the slot count. Each slot is a 1024-byte
    // key and a 1024-byte value. For two slots that is 72 + 2 × 2048 + 4096 trailing zero bytes =
    // 8264 bytes.
    std::string a = field("TENVARIX_POOL_META_SUPER_BLOCK", 64) + be32(1) + be32(static_cast<uint32_t>(slots.size()));
    for (const auto& [k, v] : slots) {
        a += field(k, 1024) + field(v, 1024);
    }
    return a + std::string(4096, '\0');
}

// Fixture that builds simulated arrays, disks and LVM groups on top of the appliance profile. Any
// space the profile already has, such as /dev/md2, appears next to them in every dump.
class SpaceMapDumpTest : public ApplianceTest {
protected:
    // An array of one member (its disk a real device carrying the block; a
    // block without LVM names the array unless it says otherwise).
    void Array(int md, const std::string& disk, int part, const std::string& uuid, std::vector<std::string> block)
    {
        // rfind(prefix, 0) == 0 is a prefix test; a block with any of these keys is left as given.
        const bool named = std::any_of(block.begin(), block.end(), [](const std::string& k) {
            return k.rfind("names=", 0) == 0 || k.rfind("lvm=", 0) == 0 || k.rfind("version=", 0) == 0;
        });
        // An empty block means the disk carries no block at all (see the guard below), so no names
        // key is added then.
        if (!block.empty() && !named) {
            block.push_back("names=" + uuid);
        }
        // A 1 MiB loop-backed device, kept in disks_ so it lives as long as the fixture or until
        // disks_ is cleared.
        disks_.push_back(qvxtest::MakeDisk("/dev/" + disk, 1 << 20));
        MdSim::Disk(disk, 2048);
        std::string member = disk + std::to_string(part);
        // Each array is level 1 with room for two members but only one active, the single in-sync
        // member added next.
        MdSim::Array(md, {"bytes=1048576", "level=1", "raid=2", "active=1", "major=1", "minor=2"});
        MdSim::Member(md, member, "in_sync", "0");
        // The superblock ties the member partition to the array's uuid and md number; the uuid is
        // what the read-back shows after the level.
        MdSim::Superblock(member, {"uuid=" + uuid, "md=" + std::to_string(md)});
        if (!block.empty()) {
            SpaceSim::Block("/dev/" + disk, block);
        }
    }

    // md3 an iSCSI space; md4 and md5 the pool vg2; md6 an SSD cache of md3;
    // md101 the physical volume of vg1; md102 alone.
    void Storage()
    {
        // The reference holds &, <, >, " and ' so the map's escaping can be checked; desc and
        // reuse end up in the meta file.
        Array(3, "sdc", 3, "U3", {"type=2", "reference=iqn.2024:a&b<c>\"d'", "desc=lun & co", "reuse=R3"});
        // Both pool arrays name the same group and uuid, and the designed count of 2 matches the
        // two physical volumes given to vg2 below.
        Array(4, "sdd", 4, "U4", {"type=4", "lvm=1", "vg_path=/dev/vg2", "vg_uuid=VGU2", "designed=2", "desc=pool"});
        Array(5, "sde", 5, "U5", {"type=4", "lvm=1", "vg_path=/dev/vg2", "vg_uuid=VGU2", "designed=2", "desc=pool"});
        // The reference is md3's array uuid; the map writes it as @ssd_cache:U3.
        Array(6, "sdf", 6, "U6", {"type=8", "reference=U3"});
        // No block on md101 or md102: md101 is found through vg1, and md102 is named by the dump
        // itself (/volumeX2 in the expected list).
        Array(101, "sdg", 1, "U101", {});
        Array(102, "sdh", 1, "U102", {});
        LvmSim::Group(2, {"/dev/md4", "/dev/md5"}, 1ULL << 30, "VGU2");
        lvm_.Volume(2, "volume_3", 1 << 20, false);
        lvm_.Volume(2, "iscsi_0", 1 << 20, false);
        lvm_.Volume(2, "tenv_vg_reserved_area", 64 << 10);
        // The reserved volume holds the pool metadata. Its slot for iscsi_0 supplies that volume's
        // IQN, and its slot for volume_3 supplies the description "pool volume" seen in the meta
        // file.
        SpaceSim::PutBytes("/dev/vg2/tenv_vg_reserved_area", 0,
                           Area({{"iscsi_0", "iqn.2024:lun0"}, {"volume_3", "pool volume"}}));
        LvmSim::Group(1, {"/dev/md101"}, 1ULL << 30, "VGU1");
        lvm_.Volume(1, "lv", 1 << 20, false);
    }

    // Owns the simulated logical volumes made by Storage() and by the tests.
    LvmSim lvm_;
    std::vector<std::unique_ptr<qvxtest::LoopDevice>> disks_;
};

// uuid of the profile's /dev/md2, as it appears in the map and in the dated copy.
const char kMd2[] = "5e6f7081:92a3b4c5:d6e7f809:1a2b3c4d";

TEST_F(SpaceMapDumpTest, ProfileMapReproducedByteForByte)
{
    // The profile ships a finished map; removing it and dumping must write the same bytes again.
    std::string want = ReadFile(SPACE_MAP_FILE);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(unlink(SPACE_MAP_FILE), 0);
    // One space: the profile's own.
    EXPECT_EQ(TENVSpaceMapFileDump(), 1);
    EXPECT_EQ(ReadFile(SPACE_MAP_FILE), want);
    bool raid = Profile() != "flash6";
    // On every profile but flash6 the meta file gets an empty record for /dev/md2; flash6 gets an
    // empty meta file.
    EXPECT_EQ(ReadFile(SPACE_META_FILE), raid ? "[/dev/md2]\n\t desc=\"\"\n\t reuse_space_id=\"\"\n" : "");
    std::string copy = Latest();
    // The dated copy adds disk details (model, serial, slot) that the map leaves out. Without an
    // array, the copy equals the map.
    if (raid) {
        EXPECT_NE(copy.find("\t\t\t<raid path=\"/dev/md2\" uuid=\"" + std::string(kMd2) +
                            "\" level=\"raid1\" version=\"1.2\">\n\t\t\t\t<disks>\n"
                            "\t\t\t\t\t<disk status=\"normal\" dev_path=\"/dev/sda3\" model=\"WD20EFRX-68EUZN0\" "
                            "serial=\"WD-WCC4N0000001\" partition_version=\""),
                  std::string::npos)
            << copy;
        EXPECT_NE(copy.find("dev_path=\"/dev/sdb3\" model=\"WD20EFRX-68EUZN0\" serial=\"WD-WCC4N0000002\""),
                  std::string::npos)
            << copy;
        EXPECT_NE(copy.find("\" slot=\"1\">\n\t\t\t\t\t</disk>\n\t\t\t\t</disks>\n\t\t\t</raid>\n"), std::string::npos);
    } else {
        EXPECT_EQ(copy, want);
    }
    // The map and the newest dated copy must parse to the same spaces.
    EXPECT_EQ(ReadBack(SPACE_MAP_FILE), ReadBack(("/etc/space/" + Dir(SPACE_HISTORY_DIR).back()).c_str()));
}

TEST_F(SpaceMapDumpTest, StorageStateReadsBack)
{
    Storage();
    // The dump leaves this name out of the map and logs it as unknown.
    lvm_.Volume(2, "snap_x", 1 << 20, false);  // a name no pool gives
    // Six spaces: md102, md2, md3, md6, vg1/lv and vg2. md4 and md5 count only inside vg2.
    EXPECT_EQ(TENVSpaceMapFileDump(), 6);
    std::string md2 = std::string("/dev/md2 t1 ref=/volume1 raids: /dev/md2=2=") + kMd2;
    // In vg2 only volume_3 (kind 1) and iscsi_0 (kind 2, its IQN from the reserved area) remain;
    // the reserved volume and snap_x are dropped.
    EXPECT_EQ(ReadBack(SPACE_MAP_FILE),
              (std::vector<std::string>{
                  "/dev/md102 t1 ref=/volumeX2 raids: /dev/md102=2=U102",
                  md2,
                  "/dev/md3 t2 ref=iqn.2024:a&b<c>\"d' raids: /dev/md3=2=U3",
                  "/dev/md6 t8 ref=U3 raids: /dev/md6=2=U6",
                  "/dev/vg1/lv t1 ref=/volume1 raids: /dev/md101=2=U101 vg: /dev/vg1 VGU1 1 1 lvs:",
                  "/dev/vg2 t4 ref=@storage_pool raids: /dev/md4=2=U4 /dev/md5=2=U5 vg: /dev/vg2 VGU2 2 1 lvs: "
                  "1,/volume3,/dev/vg2/volume_3 2,iqn.2024:lun0,/dev/vg2/iscsi_0",
              }));
    std::string map = ReadFile(SPACE_MAP_FILE);
    // &, <, > and " are escaped as entities, while ' is written as is; the read-back above shows
    // the text restored.
    EXPECT_NE(map.find("reference=\"iqn.2024:a&amp;b&lt;c&gt;&quot;d'\""), std::string::npos) << map;
    // The cache space's reference gains the @ssd_cache: prefix in the map; the reader gives it
    // back as type 8 with ref=U3.
    EXPECT_NE(map.find("<space path=\"/dev/md6\" reference=\"@ssd_cache:U3\" >"), std::string::npos);
    EXPECT_EQ(map.find("tenv_vg_reserved_area"), std::string::npos);
    EXPECT_EQ(map.find("snap_x"), std::string::npos);
    EXPECT_NE(SyslogText().find("Unknown lv name 'snap_x'"), std::string::npos);
    // The reader leaves out the volumes of a volume space on LVM; the map has them.
    EXPECT_NE(
        map.find("\t\t\t<volumes>\n\t\t\t\t<volume path=\"/volume1\" dev_path=\"/dev/vg1/lv\">\n\t\t\t\t</volume>\n"
                 "\t\t\t</volumes>\n\t\t</reference>\n"),
        std::string::npos);

    MetaList metas(nullptr, TENVSpaceMetaListFree);
    SPACE_META* raw = nullptr;
    // Six records, not one per space: the cache md6 has none, while volume_3 gets one that takes
    // its description from its pool slot.
    ASSERT_EQ(TENVSpaceMetaEnum(nullptr, &raw), 6);
    metas.reset(raw);
    std::vector<std::string> got;
    for (const SPACE_META* m = raw; m != nullptr; m = m->next) {
        got.push_back(std::string(m->szSpacePath) + "|" + m->szDesc + "|" + m->szReuseSpaceId);
    }
    std::sort(got.begin(), got.end());
    // Desc and reuse come from the arrays' blocks; spaces without them get empty texts.
    EXPECT_EQ(got, (std::vector<std::string>{"/dev/md102||", "/dev/md2||", "/dev/md3|lun & co|R3", "/dev/vg1/lv||",
                                             "/dev/vg2/volume_3|pool volume|", "/dev/vg2|pool|"}));
}

TEST_F(SpaceMapDumpTest, DatedCopyListsMembersWithEscapedTexts)
{
    Array(3, "sdc", 3, "U3", {"type=1", "reference=/volume3"});
    // A spare whose disk does not exist still makes the level raid1+spare, but gets no disk entry,
    // and the failure is logged.
    MdSim::Member(3, "sdq3", "spare", "none");  // no such disk: left out
    MdSim::Superblock("sdq3", {"uuid=U3", "md=3", "role=spare"});
    // The model text has quotes, angle brackets and an ampersand; its trailing newline does not
    // reach the copy.
    ASSERT_TRUE(WriteFile("/sys/block/sdc/device/model", "WD \"x\" <&>\n"));
    AtaSim::Model("sdc", {"serial=S&1<", "firmware=F1", "enabled=1"});
    // Two spaces: the profile's md2 and md3.
    EXPECT_EQ(TENVSpaceMapFileDump(), 2);
    std::string copy = Latest();
    // Only the in-sync member is listed, with partition_version "0" and slot "0".
    EXPECT_NE(copy.find("\t\t\t<raid path=\"/dev/md3\" uuid=\"U3\" level=\"raid1+spare\" version=\"1.2\">\n"
                        "\t\t\t\t<disks>\n"
                        "\t\t\t\t\t<disk status=\"normal\" dev_path=\"/dev/sdc3\" model=\"WD &quot;x&quot; "
                        "&lt;&amp;&gt;\" serial=\"S&amp;1&lt;\" partition_version=\"0\" slot=\"0\">\n"
                        "\t\t\t\t\t</disk>\n\t\t\t\t</disks>\n\t\t\t</raid>\n"),
              std::string::npos)
        << copy;
    EXPECT_NE(SyslogText().find("failed to get disk info: [/dev/sdq3]"), std::string::npos);
    // Disk details go only to the dated copies, never to the map.
    EXPECT_EQ(ReadFile(SPACE_MAP_FILE).find("<disks>"), std::string::npos);
}

// Arrays that lost their members keep what the current map says of them.
TEST_F(SpaceMapDumpTest, ArraysWithoutMembersKeepTheirEntry)
{
    // Five arrays with no members left (none active); only the current map below describes them.
    for (int md : {7, 8, 9, 10, 11}) {
        MdSim::Array(md, {"bytes=1048576", "level=1", "raid=2", "active=0"});
    }
    // md7 is unused, md8 is a cache of U3, md9 is a plain volume, and md10 is the only array of
    // pool vg3, whose LVM group does not exist.
    SpaceSim::Map(SPACE_MAP_FILE, R"(
space /dev/md2 /volume1
raid /dev/md2 5e6f7081:92a3b4c5:d6e7f809:1a2b3c4d raid1 1.2
volume /volume1 /dev/md2
space /dev/md7 @unused
raid /dev/md7 U7 raid1 1.2
space /dev/md8 @ssd_cache:U3
raid /dev/md8 U8 raid1 1.2
space /dev/md9 /volume9
raid /dev/md9 U9 raid1 1.2
volume /volume9 /dev/md9
space /dev/vg3 @storage_pool
lvm /dev/vg3 VGU3 1 normal 1000 500 4096
raid /dev/md10 U10 raid1 1.2
volume /volume5 /dev/vg3/volume_5
)");
    // This meta record must survive the dump although md7 has no members.
    ASSERT_TRUE(WriteFile(SPACE_META_FILE, "[/dev/md7]\n\t desc=\"old\"\n\t reuse_space_id=\"R7\"\n"));
    // Five spaces: md2 from the profile plus md7, md8, md9 and vg3, each kept as the old map had
    // it.
    EXPECT_EQ(TENVSpaceMapFileDump(), 5);
    EXPECT_EQ(ReadBack(SPACE_MAP_FILE), (std::vector<std::string>{
                                            std::string("/dev/md2 t1 ref=/volume1 raids: /dev/md2=2=") + kMd2,
                                            "/dev/md7 t16 ref=@unused raids: /dev/md7=2=U7",
                                            "/dev/md8 t8 ref=U3 raids: /dev/md8=2=U8",
                                            "/dev/md9 t1 ref=/volume9 raids: /dev/md9=2=U9",
                                            "/dev/vg3 t4 ref=@storage_pool raids: /dev/md10=2=U10 vg: /dev/vg3 VGU3 1 "
                                            "1 lvs: 1,/volume5,/dev/vg3/volume_5",
                                        }));
    std::string meta = ReadFile(SPACE_META_FILE);
    EXPECT_NE(meta.find("[/dev/md7]\n\t desc=\"old\"\n\t reuse_space_id=\"R7\"\n"), std::string::npos) << meta;
}

// A disk keeps another space's block when it is reused, cloned, or a block
// write stopped part way: an array joins a pool only when pvs pairs it with
// the pool's group, and then whatever its own disks carry (a block naming
// only the pool's first array, none, its old one without LVM; listed before
// or after the pool's first array); any other array is placed only by a
// block that names it (md5 its own, md7 none: a copy of the pool's, with
// names or without). A pool whose group a killed deletion removed keeps the
// map's record. (A deletion of the pool then never reaches md5 or md7.)
TEST_F(SpaceMapDumpTest, AnArrayJoinsAPoolOnlyAsItsGroupsVolume)
{
    // The pool block names only U4, so only md4's own disk rightly carries it.
    const std::vector<std::string> poolBlock = {"type=4",       "lvm=1",      "vg_path=/dev/vg2",
                                                "vg_uuid=VGU2", "designed=1", "names=U4"};
    // The same block without names=; Array adds none because lvm= is present.
    const std::vector<std::string> unnamed(poolBlock.begin(), poolBlock.end() - 1);
    struct Extra {
        int md;
        // Empty means the array's disk gets no block.
        std::vector<std::string> block;  // none when empty
    };
    struct Case {
        const char* name;
        std::vector<std::string> md5Block;
        std::vector<Extra> pool;  // further arrays pvs pairs with vg2
        // When true, no LVM group is made and the map alone records vg2.
        bool groupGone;
        std::vector<std::string> vg2;  // its arrays after the dump
        // Whether /dev/md5 shows up as a space of its own.
        bool md5Own;                   // md5 a space of its own
    } cases[] = {
        {"md5's and md7's disks carry copies of the pool's block", poolBlock, {}, false, {"/dev/md4"}, false},
        {"a pool array before md4 whose block names only md4, one after without a block",
         {"type=16"},
         {{3, poolBlock}, {6, {}}},
         false,
         {"/dev/md3", "/dev/md4", "/dev/md6"},
         true},
        {"a pool array before md4 without a block, one after with its old block",
         {"type=16"},
         {{3, {}}, {6, {"type=16"}}},
         false,
         {"/dev/md3", "/dev/md4", "/dev/md6"},
         true},
        {"the pool's group gone", {"type=16"}, {}, true, {"/dev/md4"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        disks_.clear();
        Array(4, "sdd", 4, "U4", poolBlock);
        Array(5, "sde", 5, "U5", c.md5Block);
        // Only the first case adds md7, whose disk carries the unnamed copy of the pool block; pvs
        // never pairs it with vg2.
        if (&c == &cases[0]) {
            Array(7, "sdg", 7, "U7", unnamed);
        }
        std::vector<std::string> pvs = {"/dev/md4"};
        for (const Extra& e : c.pool) {
            // md3 sits on sdc and md6 on sdf, each with a partition number equal to its md number;
            // every extra array is handed to vg2 through pvs.
            Array(e.md, e.md == 3 ? "sdc" : "sdf", e.md, "U" + std::to_string(e.md), e.block);
            pvs.push_back("/dev/md" + std::to_string(e.md));
        }
        if (c.groupGone) {
            // The old map records vg2 with md4 as its only array, so that record is what the dump
            // must keep.
            SpaceSim::Map(SPACE_MAP_FILE,
                          "space /dev/vg2 @storage_pool\nlvm /dev/vg2 VGU2 1 normal 1000 500 "
                          "4096\nraid /dev/md4 U4 raid1 1.2\n");
        } else {
            LvmSim::Group(2, pvs, 1ULL << 30, "VGU2");
        }
        // The profile's space alone makes the count at least 1.
        ASSERT_GE(TENVSpaceMapFileDump(), 1) << SyslogText();
        SPACE_INFO* raw = nullptr;
        ASSERT_GT(TENVSpaceMapFileParse(SPACE_MAP_FILE, &raw), 0);
        SpaceList map(raw, TENVSpaceInfoListFree);
        std::vector<std::string> vg2;
        bool md5Own = false;
        for (const SPACE_INFO* s = raw; s != nullptr; s = s->next) {
            // The path test sits in the loop condition, so only vg2's arrays are collected.
            for (const RAID_LIST* r = s->pRaidList; strcmp(s->szPath, "/dev/vg2") == 0 && r != nullptr; r = r->next) {
                vg2.emplace_back(r->pInfo->szDevPath);
            }
            md5Own = md5Own || strcmp(s->szPath, "/dev/md5") == 0;
        }
        std::sort(vg2.begin(), vg2.end());
        EXPECT_EQ(vg2, c.vg2) << ReadFile(SPACE_MAP_FILE);
        EXPECT_EQ(md5Own, c.md5Own) << ReadFile(SPACE_MAP_FILE);
        // md7 is placed nowhere in any case: its block is a copy it does not appear in, and pvs
        // does not list it.
        EXPECT_EQ(ReadFile(SPACE_MAP_FILE).find("/dev/md7"), std::string::npos);
    }
}

TEST_F(SpaceMapDumpTest, NewestTwentyCopiesStay)
{
    ASSERT_EQ(mkdir(SPACE_HISTORY_DIR, 0700), 0);
    // 21 old copies, numbered 000000 to 000020, all older than the new one.
    for (int i = 0; i < 21; ++i) {
        char name[64];
        snprintf(name, sizeof name, SPACE_HISTORY_DIR "/space_history_20200101_0000%02d.xml", i);
        ASSERT_TRUE(WriteFile(name, "old"));
    }
    // Neither a foreign name nor a symlink with the prefix counts as a copy to prune.
    ASSERT_TRUE(WriteFile(SPACE_HISTORY_DIR "/other.xml", "x"));
    ASSERT_EQ(symlink("/etc/passwd", SPACE_HISTORY_DIR "/space_history_link"), 0);
    KDouble::SetClock(1765760400);  // 2025-12-15 01:00:00 UTC
    EXPECT_EQ(TENVSpaceMapFileDump(), 1);
    time_t now = 1765760400;
    char stamp[64];
    struct tm tm {};
    // The new copy's name in local time, from the same fixed clock.
    strftime(stamp, sizeof stamp, "space_history_%Y%m%d_%H%M%S.xml", localtime_r(&now, &tm));
    auto names = Dir(SPACE_HISTORY_DIR);
    // 21 old copies plus the new one make 22. Keeping the newest 20 drops 000000 and 000001,
    // leaving 19 old ones and the new one, plus other.xml and the link: 22 names.
    ASSERT_EQ(names.size(), 22u);
    EXPECT_EQ(names.front(), "other.xml");
    EXPECT_EQ(names[1], "space_history_20200101_000002.xml");
    EXPECT_EQ(names[20], stamp);
    EXPECT_EQ(names[21], "space_history_link");
    struct stat st {};
    ASSERT_EQ(stat(SPACE_HISTORY_DIR, &st), 0);
    // The dump leaves the folder's 0700 mode as the test created it.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(SpaceMapDumpTest, FoldersMustBeRealDirectories)
{
    ASSERT_EQ(mkdir("/tmp/elsewhere", 0755), 0);
    // The history folder is a symlink, so the dump must refuse it.
    ASSERT_EQ(symlink("/tmp/elsewhere", SPACE_HISTORY_DIR), 0);
    ASSERT_TRUE(WriteFile(SPACE_META_FILE, "[/dev/md2]\n\t desc=\"kept\"\n\t reuse_space_id=\"\"\n"));
    ASSERT_EQ(unlink(SPACE_MAP_FILE), 0);
    EXPECT_EQ(TENVSpaceMapFileDump(), -1);
    // The map is written before the copy, so it exists although the dump returns -1.
    EXPECT_TRUE(PathExists(SPACE_MAP_FILE)) << "the map goes before the copy";
    EXPECT_NE(ReadFile(SPACE_META_FILE).find("kept"), std::string::npos) << "no meta status after a failed copy";
    // Nothing is written through the link.
    EXPECT_TRUE(Dir("/tmp/elsewhere").empty());

    ASSERT_EQ(unlink(SPACE_HISTORY_DIR), 0);
    ASSERT_EQ(system("rm -rf /tmp/space"), 0);
    // Now a symlink higher up the path: the dump fails again, writes nothing through it, and does
    // not create the history folder.
    ASSERT_EQ(symlink("/tmp/elsewhere", "/tmp/space"), 0);
    EXPECT_EQ(TENVSpaceMapFileDump(), -1);
    EXPECT_TRUE(Dir("/tmp/elsewhere").empty());
    EXPECT_FALSE(PathExists(SPACE_HISTORY_DIR));
}

TEST_F(SpaceMapDumpTest, WaitsForAnotherHolderOfTheLock)
{
    // Another holder takes the space lock exclusively for a while.
    qvxtest::Holder other(TLIBC_LOCK_SPACE | LOCK_EX, 300);
    // Gives the holder time to take the lock before the dump asks for it.
    usleep(50000);
    ASSERT_EQ(unlink(SPACE_MAP_FILE), 0);
    // The dump waits for the lock rather than failing, then writes the map.
    EXPECT_EQ(TENVSpaceMapFileDump(), 1);
    EXPECT_TRUE(PathExists(SPACE_MAP_FILE));
    // After the dump no one holds the lock, so a non-blocking exclusive request succeeds.
    EXPECT_TRUE(qvxtest::FreeForOthers(TLIBC_LOCK_SPACE | LOCK_EX | LOCK_NB));
}

// ---- meta records and logical-volume names ----

class SpaceMetaTest : public ApplianceTest {};

TEST_F(SpaceMetaTest, DumpThenEnumerateWithFilters)
{
    // Each record is path, reuse id, description; the file writes desc before reuse_space_id.
    const std::vector<std::vector<std::string>> records = {
        {"/dev/md2", "R1", "first"}, {"/dev/vg2/volume_3", "", "pool vol"}, {"/dev/md3", "R1", "third"}};
    SPACE_META* list = nullptr;
    for (const auto& r : records) {
        SPACE_META* m = TENVSpaceMetaAlloc();
        snprintf(m->szSpacePath, sizeof m->szSpacePath, "%s", r[0].c_str());
        snprintf(m->szReuseSpaceId, sizeof m->szReuseSpaceId, "%s", r[1].c_str());
        snprintf(m->szDesc, sizeof m->szDesc, "%s", r[2].c_str());
        ASSERT_EQ(TENVSpaceMetaPush(&list, m), 0);
    }
    MetaList holder(list, TENVSpaceMetaListFree);
    // Records are written in list order, one section each, with an empty reuse id still written as
    // "".
    ASSERT_EQ(TENVSpaceMetaDump2File(list), 0);
    EXPECT_EQ(ReadFile(SPACE_META_FILE),
              "[/dev/md2]\n\t desc=\"first\"\n\t reuse_space_id=\"R1\"\n"
              "[/dev/vg2/volume_3]\n\t desc=\"pool vol\"\n\t reuse_space_id=\"\"\n"
              "[/dev/md3]\n\t desc=\"third\"\n\t reuse_space_id=\"R1\"\n");
    struct Case {
        // Filter fields are path, reuse id and description. A null field matches any record, set
        // fields must all match, and matches keep file order.
        SPACE_META_FILTER filter;
        std::vector<std::string> want;
    } cases[] = {
        {{nullptr, nullptr, nullptr}, {"/dev/md2", "/dev/vg2/volume_3", "/dev/md3"}},
        {{nullptr, "R1", nullptr}, {"/dev/md2", "/dev/md3"}},
        {{nullptr, "R1", "third"}, {"/dev/md3"}},
        {{"/dev/vg2/volume_3", nullptr, nullptr}, {"/dev/vg2/volume_3"}},
        {{"/dev/md9", nullptr, nullptr}, {}},
    };
    for (const auto& c : cases) {
        SPACE_META* raw = nullptr;
        // The count returned equals the number of records in the list; no match gives 0.
        EXPECT_EQ(TENVSpaceMetaEnum(&c.filter, &raw), static_cast<int>(c.want.size()));
        MetaList got(raw, TENVSpaceMetaListFree);
        std::vector<std::string> paths;
        for (const SPACE_META* m = raw; m != nullptr; m = m->next) {
            paths.emplace_back(m->szSpacePath);
        }
        EXPECT_EQ(paths, c.want);
    }
    SPACE_META* raw = nullptr;
    // A found path gives 0 and a one-record list owned by the caller.
    EXPECT_EQ(TENVSpaceMetaGet("/dev/md3", &raw), 0);
    MetaList one(raw, TENVSpaceMetaListFree);
    ASSERT_NE(raw, nullptr);
    EXPECT_STREQ(raw->szDesc, "third");
    SPACE_META* none = nullptr;
    // A missing path and a null path both give -1, each with its own error code.
    EXPECT_EQ(TENVSpaceMetaGet("/dev/md9", &none), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x2200);
    EXPECT_EQ(TENVSpaceMetaGet(nullptr, &none), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    EXPECT_EQ(TENVSpaceMetaPush(nullptr, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    ASSERT_EQ(unlink(SPACE_META_FILE), 0);
    // Without a meta file, enumeration returns 0 records rather than failing.
    EXPECT_EQ(TENVSpaceMetaEnum(nullptr, &none), 0);
}

// A volume's description is the user's text: a line end in it must not
// start a section of its own, and the dump still happens (a refused one would
// leave the old, stale file). A quote reads back whole.
TEST_F(SpaceMetaTest, LineEndsInValuesReadBackAsBlanks)
{
    struct Case {
        const char* path;
        const char* reuse;
        const char* desc;
        const char* wantReuse;
        const char* wantDesc;
    } cases[] = {
        {"/dev/md2", "R1", "a\n[/dev/evil]\n\t desc=\"x\"", "R1", "a [/dev/evil] \t desc=\"x\""},
        {"/dev/md3", "R\r\n[/dev/evil2]", "say \"hi\"\r", "R  [/dev/evil2]", "say \"hi\" "},
    };
    SPACE_META* list = nullptr;
    for (const Case& c : cases) {
        SPACE_META* m = TENVSpaceMetaAlloc();
        snprintf(m->szSpacePath, sizeof m->szSpacePath, "%s", c.path);
        snprintf(m->szReuseSpaceId, sizeof m->szReuseSpaceId, "%s", c.reuse);
        snprintf(m->szDesc, sizeof m->szDesc, "%s", c.desc);
        ASSERT_EQ(TENVSpaceMetaPush(&list, m), 0);
    }
    MetaList holder(list, TENVSpaceMetaListFree);
    // A stale file that the dump must replace whole.
    ASSERT_TRUE(WriteFile(SPACE_META_FILE, "[/dev/stale]\n\t desc=\"old\"\n"));
    ASSERT_EQ(TENVSpaceMetaDump2File(list), 0);
    SPACE_META* raw = nullptr;
    const int n = TENVSpaceMetaEnum(nullptr, &raw);
    MetaList got(raw, TENVSpaceMetaListFree);
    // Exactly the two records: neither the stale section nor the injected [/dev/evil] ones.
    ASSERT_EQ(n, 2) << ReadFile(SPACE_META_FILE);
    const SPACE_META* m = raw;
    for (const Case& c : cases) {
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->szSpacePath, c.path);
        EXPECT_STREQ(m->szReuseSpaceId, c.wantReuse);
        EXPECT_STREQ(m->szDesc, c.wantDesc);
        m = m->next;
    }
}

TEST_F(SpaceMetaTest, PoolLogicalVolumeNames)
{
    LvmSim lvm;
    LvmSim::Group(2, {"/dev/md4"});
    lvm.Volume(2, "tenv_vg_reserved_area", 64 << 10);
    SpaceSim::PutBytes("/dev/vg2/tenv_vg_reserved_area", 0, Area({{"iscsi_0", "iqn.2024:lun0"}}));
    // A block of type 2 with its own reference; the name "lv" takes its kind and reference from
    // it.
    TENV_BLOCK* block = TENVSpaceBlockAlloc();
    block->spaceType = 2;
    snprintf(block->szReference, sizeof block->szReference, "iqn.2024:plain");
    struct Case {
        const char* name;
        const TENV_BLOCK* block;
        int result, kind;
        std::string ref;
    } cases[] = {
        {"lv", block, 0, 2, "iqn.2024:plain"},     {"lv", nullptr, -1, -7, "-"},
        {"volume_12", nullptr, 0, 1, "/volume12"}, {"iscsi_0", nullptr, 0, 2, "iqn.2024:lun0"},
        {"iscsi_1", nullptr, -1, -7, "-"},         {"tenv_vg_reserved_area", nullptr, 0, 0, "-"},
        {"other", nullptr, -1, -7, "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SPACE_POOL_LV_INPUT in{c.block, c.name, "/dev/vg2"};
        // These starting values show which outputs each call writes; a failure leaves both
        // untouched.
        char ref[256] = "-";
        int kind = -7;
        EXPECT_EQ(TENVSpacePoolLVNameParse(&in, ref, sizeof ref, &kind), c.result);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(std::string(ref), c.ref);
    }
    EXPECT_NE(SyslogText().find("Unknown lv name 'other'"), std::string::npos);
    TENVSpaceBlockFree(block);
}

}  // namespace
