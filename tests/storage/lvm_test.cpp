// LVM groups, volumes and physical volumes read from the tools and removed
// through them, over the sim's LVM model. Every command a remover runs is
// checked as the tool saw it, with hostile names that would leave a file
// behind if any word reached the shell unescaped.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/info/info_internal.h"
#include "appliance.h"
#include "child_holder.h"
#include "core/err.h"
#include "kdouble.h"
#include "lvm.h"
#include "md.h"
#include "qvx/raii.h"
#include "storage/lvm.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::KDouble;
using qvxtest::LvmSim;

const char kHostile[] = "/volume1/upd@te it's $(:>pwned)";
// The same as a single name (a volume's name holds no "/").
const char kHostileName[] = "upd@te it's $(:>pwned)";

class LvmTest : public ApplianceTest {
protected:
    static bool Logged(const std::string& text) { return SyslogText().find(text) != std::string::npos; }
    static void ExpectNoPwned() { EXPECT_FALSE(PathExists("/pwned")) << "a word reached the shell unescaped"; }
};

std::vector<std::string> Items(const TLIBSZLIST* l)
{
    std::vector<std::string> out;
    for (int i = 0; l != nullptr && i < l->nItem; ++i) {
        out.emplace_back(TLIBCSzListGet(l, i));
    }
    return out;
}

TEST_F(LvmTest, VgEnumWithoutRaidSupportRunsNoTool)
{
    LvmSim::Group(1, {"/dev/md2"});
    WriteFile("/etc.defaults/tenvinfo.conf", "supportraid=\"no\"\n");
    EXPECT_EQ(InChild([] {
                  qvx::info::ForgetSupportAnswers();  // asked once per process
                  LVM_VG_SB_LIST* list = nullptr;
                  int n = TENVLVMVGSbEnum(&list);
                  return n == 0 && list == nullptr ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(ToolCalls("vgs").empty());
}

TEST_F(LvmTest, VgEnumReadsGroupsTheirVolumesAndPhysicalVolumes)
{
    LvmSim lvm;
    const std::string u1 = LvmSim::Group(1, {"/dev/md2", "/dev/md3"}, 1ULL << 30, "", 4ULL << 20);
    const std::string u2 = LvmSim::Group(2, {"/dev/sdc"}, 2ULL << 30);
    const std::string lv = lvm.Volume(1, "lv", 8ULL << 20, false);
    lvm.Volume(1, "iscsi_0", 4ULL << 20, false);

    LVM_VG_SB_LIST* list = nullptr;
    ASSERT_EQ(TENVLVMVGSbEnum(&list), 2);
    // Each group is put in front: the last listed comes first.
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    const LVM_VG_SB* vg2 = list->pSb;
    const LVM_VG_SB* vg1 = list->next->pSb;
    EXPECT_STREQ(vg2->szName, "vg2");
    EXPECT_EQ(vg2->szUUID, u2);
    EXPECT_EQ(Items(vg2->pPVList), (std::vector<std::string>{"/dev/sdc"}));
    EXPECT_EQ(vg2->pLVList, nullptr);
    EXPECT_STREQ(vg1->szPath, "/dev/vg1");
    EXPECT_EQ(vg1->szUUID, u1);
    EXPECT_EQ(vg1->size, 1ULL << 30);
    EXPECT_EQ(vg1->freeSize, (1ULL << 30) - (12ULL << 20));
    EXPECT_EQ(vg1->extentSize, 4ULL << 20);
    EXPECT_EQ(Items(vg1->pPVList), (std::vector<std::string>{"/dev/md2", "/dev/md3"}));
    ASSERT_NE(vg1->pLVList, nullptr);
    EXPECT_STREQ(vg1->pLVList->szName, "iscsi_0");  // the tool's order
    ASSERT_NE(vg1->pLVList->next, nullptr);
    EXPECT_STREQ(vg1->pLVList->next->szPath, "/dev/vg1/lv");
    EXPECT_EQ(vg1->pLVList->next->szUUID, lv);
    EXPECT_EQ(vg1->pLVList->next->size, 8ULL << 20);

    EXPECT_EQ(ToolCalls("vgs")[0],
              "--noheading -o vg_name,vg_uuid,vg_size,vg_free,vg_extent_size --separator | --unit b");
    EXPECT_EQ(ToolCalls("vgs")[1], "--noheading -o pv_name /dev/vg1");
    EXPECT_EQ(ToolCalls("vgs")[2],
              "--noheading /dev/vg1 -o lv_name,lv_uuid,lv_size --units b --nosuffix --separator |");

    const LVM_VG_SB_SEARCH cases[] = {{u1.c_str(), nullptr}, {nullptr, "/dev/md3"}, {"nope", "/dev/sdc"}};
    const LVM_VG_SB* want[] = {vg1, vg1, vg2};
    for (size_t i = 0; i < 3; ++i) {
        LVM_VG_SB* got = nullptr;
        EXPECT_EQ(TENVLVMVGSbListSearch(list, &cases[i], &got), 1) << i;
        EXPECT_EQ(got, want[i]) << i;
    }
    LVM_VG_SB* got = list->pSb;
    const LVM_VG_SB_SEARCH none{"nope", "/dev/md9"};
    EXPECT_EQ(TENVLVMVGSbListSearch(list, &none, &got), 0);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(TENVLVMVGSbListSearch(list, nullptr, &got), -1);
    TENVLVMVGSbListFree(list);
}

TEST_F(LvmTest, VgEnumFailsOnAGroupWithoutPhysicalVolumes)
{
    LvmSim::Group(1, {"/dev/md2"});
    LvmSim::Group(2, {});
    LVM_VG_SB_LIST* list = nullptr;
    EXPECT_EQ(TENVLVMVGSbEnum(&list), -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(Logged("Failed to get pv by doing '/sbin/vgs --noheading -o pv_name /dev/vg2 2>/dev/null'"))
        << SyslogText();
}

// A line of too few fields, or a name or UUID longer than its field, is a
// line that cannot be read: cut, the name could be another group's or
// volume's, which a deletion would then remove.
TEST_F(LvmTest, VgEnumSkipsALineItCannotReadWhole)
{
    const std::string longGroup = "vg" + std::string(70, '1');
    const std::string longVolume(200, 'a');
    SetToolAnswer("vgs", "  vg1|abc|100B\n  vg2|u2|1024B|0B|512B\n  " + longGroup + "|u3|1024B|0B|512B\n", 0,
                  "--noheading -o vg_name,vg_uuid,vg_size,vg_free,vg_extent_size --separator | --unit b");
    SetToolAnswer("vgs", "  /dev/md3\n", 0, "--noheading -o pv_name /dev/vg2");
    SetToolAnswer("vgs", "  lv|U1|100\n  " + longVolume + "|U2|100\n  after|U3|100\n", 0,
                  "--noheading /dev/vg2 -o lv_name,lv_uuid,lv_size --units b --nosuffix --separator |");
    LVM_VG_SB_LIST* list = nullptr;
    ASSERT_EQ(TENVLVMVGSbEnum(&list), 1);
    EXPECT_STREQ(list->pSb->szName, "vg2");
    EXPECT_EQ(list->pSb->extentSize, 512U);
    ASSERT_NE(list->pSb->pLVList, nullptr);
    EXPECT_STREQ(list->pSb->pLVList->szName, "lv");
    EXPECT_EQ(list->pSb->pLVList->next, nullptr);  // the list ends at the line it cannot read
    EXPECT_TRUE(Logged("Failed to get lv_name lv_uuid from '  vg1|abc|100B'"));
    EXPECT_TRUE(Logged("Failed to get lv_name lv_uuid from '  " + longGroup));
    TENVLVMVGSbListFree(list);
}

struct PvLineCase {
    std::string line;
    std::string name;
    const char* vgPath;
    const char* uuid;
    int count;
};

TEST(LvmPvLineParse, FieldsAndGroupPath)
{
    const std::string longName = "/dev/" + std::string(300, 'x');
    const PvLineCase cases[] = {
        {"  /dev/md2|vg1|aaaaaa-bbbb|2\n", "/dev/md2", "/dev/vg1", "aaaaaa-bbbb", 2},
        {"  /dev/md20|vg10|u|1", "/dev/md20", "/dev/vg10", "u", 1},
        {"  /dev/sdc|data|u|1\n", "/dev/sdc", "", "u", 1},  // not a "vg" name: no group path
        {"  /dev/sdd|||0\n", "/dev/sdd", "", "", 0},
        {"x", "", "", "", 0},                                    // shorter than its two blanks
        {"  " + longName + "|vg1|u|1", "", "/dev/vg1", "u", 1},  // too long: no name rather than a cut one
    };
    for (const PvLineCase& c : cases) {
        LVM_PV_SB sb;
        memset(&sb, 0x5a, sizeof(sb));
        EXPECT_EQ(TENVLVMPVLineParse(c.line.c_str(), &sb), 0) << c.line;
        EXPECT_EQ(sb.szName, c.name) << c.line;
        EXPECT_STREQ(sb.szVGPath, c.vgPath) << c.line;
        EXPECT_STREQ(sb.szVGUUID, c.uuid) << c.line;
        EXPECT_EQ(sb.pvCount, c.count) << c.line;
    }
}

TEST_F(LvmTest, PvEnumPutsEachInFront)
{
    LvmSim::Group(1, {"/dev/md2", "/dev/md3"});
    LvmSim::Pv("/dev/sdc");
    LVM_PV_SB_LIST* list = nullptr;
    ASSERT_EQ(TENVLVMPVSbEnum(&list), 3);
    std::vector<std::string> got;
    for (LVM_PV_SB_LIST* n = list; n != nullptr; n = n->next) {
        got.push_back(std::string(n->pSb->szName) + "," + n->pSb->szVGPath + "," + std::to_string(n->pSb->pvCount));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"/dev/sdc,,0", "/dev/md3,/dev/vg1,2", "/dev/md2,/dev/vg1,2"}));
    EXPECT_EQ(ToolCalls("pvs"),
              (std::vector<std::string>{"--noheading -o pv_name,vg_name,vg_uuid,pv_count --separator |"}));
    TENVLVMPVSbListFree(list);
}

TEST_F(LvmTest, LvUuidOfAVolume)
{
    LvmSim lvm;
    LvmSim::Group(1, {"/dev/md2"});
    const std::string uuid = lvm.Volume(1, "lv", 1 << 20, false);
    char buf[256] = "unchanged";
    EXPECT_EQ(TENVLVMLVUUIDGet("/dev/vg1/lv", buf, sizeof(buf)), 0);
    EXPECT_EQ(buf, uuid);
    strcpy(buf, "unchanged");
    EXPECT_EQ(TENVLVMLVUUIDGet("/dev/vg1/none", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "unchanged");
    // A cut UUID could be another volume's: one that does not fit fails.
    char small[8];
    EXPECT_EQ(TENVLVMLVUUIDGet("/dev/vg1/lv", small, sizeof(small)), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(TENVLVMLVUUIDGet(kHostile, buf, sizeof(buf)), 0);
    EXPECT_EQ(ToolArgvs("lvs").back(), (std::vector<std::string>{"--noheading", "-o", "lv_uuid", kHostile}));
    ExpectNoPwned();
}

TEST_F(LvmTest, LvPathOfADeviceMatchesItsWholeName)
{
    LvmSim lvm;
    LvmSim::Group(1, {"/dev/md20"});
    lvm.Volume(1, "lv20", 1 << 20, false);
    LvmSim::Group(2, {"/dev/md2"});
    lvm.Volume(2, "lv", 1 << 20, false);
    LvmSim::Group(3, {"/dev/md4"});
    char buf[128];
    EXPECT_EQ(TENVLVMLVPathGet("/dev/md2", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "/dev/vg2/lv");
    EXPECT_EQ(TENVLVMLVPathGet("/dev/md20", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "/dev/vg1/lv20");
    EXPECT_EQ(TENVLVMLVPathGet("/dev/md", buf, sizeof(buf)), -1);
    EXPECT_EQ(TENVLVMLVPathGet("/dev/md4", buf, sizeof(buf)), -1);  // a group without volumes
    EXPECT_TRUE(Logged("plv="));
    EXPECT_EQ(ToolCalls("pvs")[0], "-o pv_name,vg_name,lv_name,origin --noheading --separator :");

    // A name the tool prints as "." or "..", or an empty device, names no
    // volume: the path would be the group's (or its parent's), and the
    // caller removes what it names. (An empty device is no device to remove
    // anything from at all.)
    SetToolAnswer("pvs", "  /dev/md5:vg1:..:\n  /dev/md6:..:lv:\n  /dev/md7:vg1:.:\n  :vg1:lv20:\n", 0,
                  "-o pv_name,vg_name,lv_name,origin --noheading --separator :");
    const std::string u = LvmSim::MakeUuid("vg1");
    SetToolAnswer("pvs",
                  "  /dev/md5:vg1:" + u + ":..:\n  /dev/md6:..:" + u + ":lv:\n  /dev/md7:vg1:" + u +
                      ":.:\n  :vg1:" + u + ":lv20:\n",
                  0, "-o pv_name,vg_name,vg_uuid,lv_name,origin --noheading --separator :");
    for (const char* dev : {"/dev/md5", "/dev/md6", "/dev/md7", ""}) {
        EXPECT_EQ(TENVLVMLVPathGet(dev, buf, sizeof(buf)), -1) << dev;
        EXPECT_EQ(TENVLVMRmLVPath(dev), dev[0] == '\0' ? -1 : 0) << dev;
    }
    for (const char* tool : {"lvremove", "vgremove", "pvremove"}) {
        EXPECT_EQ(ToolCalls(tool), std::vector<std::string>{}) << tool;
    }
    EXPECT_TRUE(LvmSim::VolumeExists(1, "lv20"));
}

struct PathCase {
    const char* path;
    int ret;
    int num;
    const char* vgPath;
    const char* vgName;
    const char* lvName;
};

TEST(LvmPathParse, GroupAndVolumePaths)
{
    const PathCase cases[] = {
        {"/dev/vg1", 0, 1, "/dev/vg1", "vg1", ""},
        {"/dev/vg12/lv", 0, 12, "/dev/vg12", "vg12", "lv"},
        {"/dev/vg3/tenv_vg_reserved_area", 0, 3, "/dev/vg3", "vg3", "tenv_vg_reserved_area"},
        {"/dev/vg", -1, 0, "", "", ""},
        {"/dev/vgx", -1, 0, "", "", ""},
        {"/dev/vg1x", -1, 0, "", "", ""},
        {"/dev/vg1/", -1, 0, "", "", ""},
        {"/dev/md2", -1, 0, "", "", ""},
        {"vg1", -1, 0, "", "", ""},
    };
    for (const PathCase& c : cases) {
        LVM_PATH_INFO info{};
        ASSERT_EQ(TENVLVMPathParse(c.path, &info), c.ret) << c.path;
        if (c.ret == 0) {
            EXPECT_EQ(info.vgNum, c.num) << c.path;
            EXPECT_STREQ(info.szVGPath, c.vgPath) << c.path;
            EXPECT_STREQ(info.szVGName, c.vgName) << c.path;
            EXPECT_STREQ(info.szLVName, c.lvName) << c.path;
        }
    }
}

TEST_F(LvmTest, RemoversRunTheToolsWithEscapedWordsAndReturnTheirStatus)
{
    struct Case {
        std::function<int()> call;
        const char* tool;
        std::vector<std::string> argv;
    };
    const std::string dev = kHostile;
    const Case cases[] = {
        {[] { return TENVLVMLVRemove("/dev/vg1", "lv"); }, "lvremove", {"-f", "/dev/vg1/lv"}},
        {[] { return TENVLVMLVRemove("/dev/vg1", kHostileName); },
         "lvremove",
         {"-f", std::string("/dev/vg1/") + kHostileName}},
        {[] { return TENVLVMPVRemove("/dev/md2"); }, "pvremove", {"-ff", "-y", "/dev/md2"}},
        {[] { return TENVLVMPVRemove(kHostile); }, "pvremove", {"-ff", "-y", kHostile}},
        {[] { return TENVLVMPVScan(); }, "lvm", {"pvscan"}},
    };
    for (int status : {0, 5}) {
        for (const Case& c : cases) {
            ResetAppliance();
            SetToolAnswer(c.tool, "", status);
            EXPECT_EQ(c.call(), status) << c.tool;
            ASSERT_EQ(ToolArgvs(c.tool).size(), 1U) << c.tool;
            EXPECT_EQ(ToolArgvs(c.tool)[0], c.argv) << c.tool;
            ExpectNoPwned();
        }
    }
    EXPECT_TRUE(Logged("Failed to '/sbin/lvm pvscan > /dev/null 2>&1', errno=[5]"));
    EXPECT_EQ(TENVLVMLVRemove(nullptr, "lv"), -1);
    EXPECT_EQ(TENVLVMPVRemove(nullptr), -1);
    // Nothing of the system and swap arrays is wiped, however spelt; and a
    // device that reads as an option ("--config=...") reaches no tool.
    ResetAppliance();
    for (const char* system : {"", "/dev/md0", "/dev//md1", "/dev/./md0", "--config=devices/filter=[\"a|.*|\"]"}) {
        EXPECT_EQ(TENVLVMPVRemove(system), -1) << system;
    }
    EXPECT_EQ(ToolCalls("pvremove"), std::vector<std::string>{});
}

// A damaged pvs list may name the system or swap array, or a member of one
// (also through a link), or a member of the running data array, which shows
// its array's label: neither remover takes its label, group or volumes.
TEST_F(LvmTest, SystemArraysAndTheirMembersKeepTheirPhysicalVolumes)
{
    ASSERT_TRUE(PathExists("/sys/block/md0/md/dev-sda1")) << "the profile's system array";
    ASSERT_TRUE(PathExists("/sys/block/md2/md/dev-sda3")) << "the profile's data array";
    ASSERT_EQ(symlink("/dev/sda1", "/dev/ata-QVX-part1"), 0);
    LvmSim lvm;
    const char* const devs[] = {"/dev/md0", "/dev/md1", "/dev/sda1", "/dev/ata-QVX-part1", "/dev/sda3"};
    for (int vg = 1; vg <= 5; ++vg) {
        LvmSim::Group(vg, {devs[vg - 1]});
        lvm.Volume(vg, "lv", 1 << 20, false);
    }
    for (int vg = 1; vg <= 5; ++vg) {
        const char* dev = devs[vg - 1];
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVLVMRmLVPath(dev), -1) << dev;
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM) << dev;
        EXPECT_EQ(TENVLVMPVRemove(dev), -1) << dev;
        EXPECT_TRUE(LvmSim::VolumeExists(vg, "lv")) << dev;
    }
    for (const char* tool : {"lvremove", "vgremove", "pvremove"}) {
        EXPECT_EQ(ToolCalls(tool), std::vector<std::string>{}) << tool;
    }
}

TEST_F(LvmTest, VgRemoveTakesTheGroupAndOnlyAGroupFolder)
{
    LvmSim lvm;
    LvmSim::Group(1, {"/dev/md2"});
    lvm.Volume(1, "lv", 1 << 20);
    ASSERT_EQ(mkdir("/dev/vg1/stale", 0755), 0);
    EXPECT_EQ(TENVLVMVGRemove("/dev/vg1"), 0);
    EXPECT_EQ(ToolCalls("vgremove"), (std::vector<std::string>{"-f /dev/vg1"}));
    EXPECT_FALSE(LvmSim::GroupExists(1));
    EXPECT_FALSE(PathExists("/dev/vg1"));

    // A path that climbs out of the group is never removed recursively.
    ASSERT_EQ(mkdir("/dev/vgcanary", 0755), 0);
    EXPECT_EQ(TENVLVMVGRemove("/dev/vg1/../vgcanary"), -1);
    EXPECT_TRUE(PathExists("/dev/vgcanary"));
    EXPECT_EQ(TENVLVMVGRemove("/dev/vg1/../vgcanary $(:>pwned)"), -1);
    ExpectNoPwned();

    EXPECT_EQ(TENVLVMVGRemove("/volume1"), -1);
    EXPECT_EQ(ToolCalls("vgremove").size(), 3U);
    EXPECT_TRUE(Logged("Bad parameters"));
}

TEST_F(LvmTest, RemoveDevTakesTheGroupsMapperEntriesAndLeavesGroupTen)
{
    LvmSim lvm;
    LvmSim::Group(1, {"/dev/md2"});
    LvmSim::Group(10, {"/dev/md3"});
    for (const char* n : {"lv", "iscsi_0"}) {
        lvm.Volume(1, n, 1 << 20, false);
    }
    ASSERT_EQ(mkdir("/dev/mapper", 0755), 0);
    ASSERT_EQ(mkdir("/dev/vg1", 0755), 0);
    ASSERT_EQ(mkdir("/dev/vg10", 0755), 0);
    for (const char* n : {"/dev/mapper/vg1-lv", "/dev/mapper/vg1-iscsi_0", "/dev/mapper/vg10-lv", "/dev/mapper/vg1x"}) {
        WriteFile(n, "");
    }
    TENVLVMRemoveDev("/dev/vg1");
    std::vector<std::string> calls = ToolCalls("dmsetup");
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"remove vg1-iscsi_0", "remove vg1-lv"}));
    EXPECT_FALSE(PathExists("/dev/mapper/vg1-lv"));
    EXPECT_FALSE(PathExists("/dev/mapper/vg1-iscsi_0"));
    EXPECT_TRUE(PathExists("/dev/mapper/vg10-lv"));
    EXPECT_TRUE(PathExists("/dev/mapper/vg1x"));
    EXPECT_FALSE(PathExists("/dev/vg1"));
    EXPECT_TRUE(PathExists("/dev/vg10"));

    ASSERT_EQ(mkdir("/dev/vgcanary", 0755), 0);
    TENVLVMRemoveDev("/dev/vg1/../vgcanary");
    EXPECT_TRUE(PathExists("/dev/vgcanary"));
    EXPECT_TRUE(Logged("Failed to parse '/dev/vg1/../vgcanary'"));
}

TEST_F(LvmTest, RemoveGoesOnAfterAFailedGroupRemoval)
{
    LvmSim::Group(1, {"/dev/md2", "/dev/md3"});
    SetToolAnswer("vgremove", "", 5);
    ASSERT_EQ(mkdir("/dev/mapper", 0755), 0);
    WriteFile("/dev/mapper/vg1-lv", "");
    qvx::SzList pvs(512);
    TLIBCSzListPush(pvs.addr(), "/dev/md2");
    TLIBCSzListPush(pvs.addr(), "/dev/md3");
    EXPECT_EQ(TENVLVMRemove("/dev/vg1", pvs.get()), 0);
    EXPECT_TRUE(Logged("Failed to vgremove '/dev/vg1'"));
    EXPECT_TRUE(Logged("failed to remove VG /dev/vg1"));
    EXPECT_EQ(ToolCalls("pvremove"), (std::vector<std::string>{"-ff -y /dev/md2", "-ff -y /dev/md3"}));
    EXPECT_EQ(ToolCalls("dmsetup"), (std::vector<std::string>{"remove vg1-lv"}));
    EXPECT_EQ(TENVLVMRemove(nullptr, nullptr), -1);
}

// A group is removed by its name, and a foreign disk's group may carry the
// live one's: while the tools show two groups of a name, nothing is removed
// by that name, not a volume, the group, a label nor a device node.
TEST_F(LvmTest, RemoversLeaveANameThatTwoGroupsCarry)
{
    const std::string live = LvmSim::MakeUuid("live vg1");
    const std::string foreign = LvmSim::MakeUuid("another appliance's vg1");
    for (bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "vgs lists two groups vg1" : "pvs shows two groups vg1");
        ResetAppliance();
        LvmSim lvm;
        LvmSim::Group(1, {"/dev/md2"}, 1ULL << 30, live);
        lvm.Volume(1, "lv", 1 << 20, false);
        ASSERT_EQ(mkdir("/dev/mapper", 0755), 0);
        ASSERT_EQ(mkdir("/dev/vg1", 0755), 0);
        WriteFile("/dev/mapper/vg1-lv", "");
        if (listed) {
            const std::string sizes = "|1073741824B|1069547520B|4194304B\n";
            SetToolAnswer("vgs", "  vg1|" + live + sizes + "  vg1|" + foreign + sizes, 0,
                          "--noheading -o vg_name,vg_uuid,vg_size,vg_free,vg_extent_size --separator | --unit b");
        } else {
            LvmSim::AnswerPvs({{"/dev/md2", "vg1", live, "lv"}, {"/dev/sde", "vg1", foreign, "lv"}});
        }
        qvx::SzList pvs(128);
        TLIBCSzListPush(pvs.addr(), "/dev/sde");
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVLVMLVRemove("/dev/vg1", "lv"), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        EXPECT_EQ(TENVLVMVGRemove("/dev/vg1"), -1);
        EXPECT_EQ(TENVLVMRemove("/dev/vg1", pvs.get()), -1);
        TENVLVMRemoveDev("/dev/vg1");
        for (const char* tool : {"lvremove", "vgremove", "pvremove", "dmsetup"}) {
            EXPECT_EQ(ToolCalls(tool), std::vector<std::string>{}) << tool;
        }
        EXPECT_TRUE(LvmSim::VolumeExists(1, "lv"));
        EXPECT_TRUE(PathExists("/dev/mapper/vg1-lv"));
        EXPECT_TRUE(PathExists("/dev/vg1"));
        EXPECT_TRUE(Logged("volume group /dev/vg1 left as it is: two groups carry its name"));
    }
}

// The labels a group removal takes are those of the group it removes (or of
// none): a listed physical volume that another group holds keeps its label.
TEST_F(LvmTest, RemoveTakesNoLabelOfAnotherGroup)
{
    LvmSim::Group(1, {"/dev/md2"});
    LvmSim::Group(3, {"/dev/md3", "/dev/md4"});
    qvx::SzList pvs(128);
    TLIBCSzListPush(pvs.addr(), "/dev/md2");
    TLIBCSzListPush(pvs.addr(), "/dev/md3");
    EXPECT_EQ(TENVLVMRemove("/dev/vg1", pvs.get()), 0);
    EXPECT_FALSE(LvmSim::GroupExists(1));
    EXPECT_EQ(ToolCalls("pvremove"), (std::vector<std::string>{"-ff -y /dev/md2"}));
    EXPECT_EQ(LvmSim::Pvs(), (std::vector<std::string>{"/dev/md3 vg3", "/dev/md4 vg3"}));
    EXPECT_TRUE(Logged("physical volume /dev/md3 left as it is: volume group /dev/vg3 holds it"));
}

TEST_F(LvmTest, RmLvPathTakesSnapshotsVolumeGroupAndPhysicalVolume)
{
    LvmSim lvm;
    LvmSim::Group(1, {"/dev/md2"});
    lvm.Volume(1, "lv", 1 << 20, false);
    lvm.Volume(1, "lvs1", 1 << 20, false, "", "lv");
    const std::string snapDir = "/tmp/snap it's $(:>pwned)";
    ASSERT_EQ(mkdir(snapDir.c_str(), 0755), 0);
    ASSERT_EQ(mount("/dev/vg1/lvs1", snapDir.c_str(), "tmpfs", 0, nullptr), 0);

    EXPECT_EQ(TENVLVMRmLVPath("/dev/md2"), 0);
    EXPECT_EQ(ToolArgvs("umount"), (std::vector<std::vector<std::string>>{{"-f", "-k", snapDir}}));
    EXPECT_FALSE(PathExists(snapDir));
    EXPECT_EQ(ToolCalls("lvremove"), (std::vector<std::string>{"-f /dev/vg1/lvs1", "-f /dev/vg1/lv"}));
    EXPECT_EQ(ToolCalls("vgremove"), (std::vector<std::string>{"-f /dev/vg1"}));
    EXPECT_EQ(ToolCalls("pvremove"), (std::vector<std::string>{"-f /dev/md2"}));
    EXPECT_FALSE(LvmSim::GroupExists(1));
    EXPECT_TRUE(LvmSim::Pvs().empty());
    ExpectNoPwned();

    // Nothing of LVM on the device: nothing to do.
    EXPECT_EQ(TENVLVMRmLVPath("/dev/md2"), 0);
    EXPECT_EQ(ToolCalls("lvremove").size(), 2U);
}

TEST_F(LvmTest, RmLvPathGoesOnAfterFailedSteps)
{
    LvmSim lvm;
    LvmSim::Group(1, {"/dev/md2"});
    lvm.Volume(1, "lv", 1 << 20, false);
    SetToolAnswer("lvremove", "", 5);
    SetToolAnswer("vgremove", "", 5);
    EXPECT_EQ(TENVLVMRmLVPath("/dev/md2"), 0);
    EXPECT_EQ(ToolCalls("pvremove"), (std::vector<std::string>{"-f /dev/md2"}));
    EXPECT_TRUE(Logged("Failed to /sbin/lvremove -f /dev/vg1/lv"));
    EXPECT_TRUE(Logged("Failed to /sbin/vgremove -f /dev/vg1"));
    EXPECT_TRUE(Logged("Failed to /sbin/pvremove -f /dev/md2"));  // still in its group
}

// The group on an array goes only while it is, as the tools show it now, the
// one group of the name its pvs line gives, of that line's UUID (and the
// space record's), lying on the arrays being removed alone. Otherwise it
// stays whole, and the array's own label goes only when no group of this
// appliance holds it. Rows without other arrays or a record go through the
// public form, which removes the one array given (and gives 0 however it
// left the group).
TEST_F(LvmTest, RmLvPathTakesOnlyAGroupOnTheArraysBeingRemoved)
{
    const std::string live = LvmSim::MakeUuid("live vg1");
    const std::string foreign = LvmSim::MakeUuid("another appliance's vg1");
    const std::string left = "volume group /dev/vg1 left as it is: ";
    struct Case {
        const char* name;
        std::vector<std::string> pvs;          // vg1's in the model
        std::vector<LvmSim::PvsLine> shown;    // what pvs shows instead of the model
        std::vector<std::string> alsoRemoved;  // arrays removed with /dev/md2
        std::string record;                    // the space record's group UUID
        bool taken;                            // vg1 removed
        bool label;                            // md2's own label removed
        std::string logged;
    };
    const Case cases[] = {
        {"the array's own group", {"/dev/md2"}, {}, {}, "", true, true, ""},
        {"a group on two arrays removed together", {"/dev/md2", "/dev/md3"}, {}, {"/dev/md3"}, "", true, true, ""},
        {"the record's group", {"/dev/md2"}, {}, {}, live, true, true, ""},
        {"a group that also lies on another array",
         {"/dev/md2", "/dev/md3"},
         {},
         {},
         "",
         false,
         false,
         left + "it has the physical volume /dev/md3 outside the arrays being removed"},
        {"a group that is not the record's",
         {"/dev/md2"},
         {},
         {},
         "VGU-record",
         false,
         false,
         left + "its UUID " + live + " is not the space's VGU-record"},
        {"a foreign group of the live group's name",
         {"/dev/md3"},
         {{"/dev/md3", "vg1", live, "lv"}, {"/dev/md2", "vg1", foreign, "lv"}},
         {},
         "",
         false,
         true,
         left + "its UUID " + live + " is not " + foreign + " of /dev/md2"},
        {"the live group beside a foreign one of its name",
         {"/dev/md2"},
         {{"/dev/md2", "vg1", live, "lv"}, {"/dev/sde", "vg1", foreign, "lv"}},
         {},
         "",
         false,
         false,
         left + "another group of its name is on /dev/sde"},
        {"a line whose UUID was cut",
         {"/dev/md2"},
         {{"/dev/md2", "vg1", "", "lv"}},
         {},
         "",
         false,
         false,
         left + "its UUID " + live + " is not  of /dev/md2"},
        {"the array in a second group too",
         {"/dev/md2"},
         {{"/dev/md2", "vg1", live, "lv"}, {"/dev/md2", "vg2", foreign, "lv"}},
         {},
         "",
         false,
         false,
         left + "/dev/md2 is in another group now"},
        // A missing physical volume is no device, whatever the caller's
        // working folder holds under its name (a link to the array, here).
        {"a group with a missing physical volume",
         {"/dev/md2"},
         {{"/dev/md2", "vg1", live, "lv"}, {"[unknown]", "vg1", live, ""}},
         {},
         "",
         false,
         false,
         left + "it has the physical volume [unknown] outside the arrays being removed"},
        {"a group named outside this appliance's form",
         {"/dev/md3"},
         {{"/dev/md2", "data", foreign, "lv"}},
         {},
         "",
         false,
         true,
         "volume group /dev/data of /dev/md2 left as it is: no group of this appliance is named so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        ASSERT_EQ(mkdir("/tmp/work", 0755), 0);
        ASSERT_EQ(symlink("/dev/md2", "/tmp/work/[unknown]"), 0);
        ASSERT_EQ(chdir("/tmp/work"), 0);
        LvmSim lvm;
        LvmSim::Group(1, c.pvs, 1ULL << 30, live);
        lvm.Volume(1, "lv", 1 << 20, false);
        if (!c.shown.empty()) {
            LvmSim::AnswerPvs(c.shown);
        }
        if (c.alsoRemoved.empty() && c.record.empty()) {
            EXPECT_EQ(TENVLVMRmLVPath("/dev/md2"), 0);
        } else {
            qvx::SzList arrays(128);
            for (const std::string& a : c.alsoRemoved) {
                TLIBCSzListPush(arrays.addr(), a.c_str());
            }
            TLIBCSzListPush(arrays.addr(), "/dev/md2");
            // 1: left, with its label held by a group; 0: gone.
            EXPECT_EQ(storage_lvm::RmLVPathOf("/dev/md2", c.record.c_str(), arrays.get()), c.taken || c.label ? 0 : 1);
        }
        EXPECT_EQ(LvmSim::GroupExists(1), !c.taken);
        EXPECT_EQ(LvmSim::VolumeExists(1, "lv"), !c.taken);
        EXPECT_EQ(ToolCalls("lvremove").empty(), !c.taken);
        EXPECT_EQ(ToolCalls("vgremove").empty(), !c.taken);
        EXPECT_EQ(ToolCalls("pvremove"),
                  c.label ? std::vector<std::string>{"-f /dev/md2"} : std::vector<std::string>{});
        EXPECT_TRUE(Logged(c.logged)) << SyslogText();
        ASSERT_EQ(chdir("/"), 0);
    }

    // A device that reads as an option never reaches a tool, however pvs
    // lists it; nor does a name that is no path.
    ResetAppliance();
    LvmSim lvm;
    LvmSim::Group(1, {"/dev/md2"}, 1ULL << 30, live);
    lvm.Volume(1, "lv", 1 << 20, false);
    LvmSim::AnswerPvs({{"--force", "vg1", live, "lv"}, {"md2", "vg1", live, "lv"}});
    for (const char* dev : {"--force", "md2"}) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVLVMRmLVPath(dev), -1) << dev;
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM) << dev;
    }
    EXPECT_EQ(ToolCallOrder(), std::vector<std::string>{});
    EXPECT_TRUE(LvmSim::VolumeExists(1, "lv"));
}

// The group is looked at again before each act: one that gains a physical
// volume outside the array while its volume is being removed is no longer
// the array's alone, and stays with its labels.
TEST_F(LvmTest, RmLvPathLeavesAGroupThatGrowsOntoAnotherArrayMeanwhile)
{
    LvmSim lvm;
    LvmSim::Group(1, {"/dev/md2"});
    lvm.Volume(1, "lv", 1 << 20, false);
    lvm.Volume(1, "lv2", 1 << 20, false);
    // lvremove stops as it records its call, before it changes anything.
    KDouble::SetRules({"stop call=open path=/.qvx-sim/calls/lvremove/*.argv"});
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        _exit(TENVLVMRmLVPath("/dev/md2") == 0 ? 0 : 1);
    }
    qvxtest::ReapOnExit reap{pid, {}};
    int status = 0;
    while ((reap.resume = KDouble::Stopped()).empty() && waitpid(pid, &status, WNOHANG) == 0) {
    }
    ASSERT_EQ(reap.resume.size(), 1u) << "ended before lvremove ran: " << status;
    LvmSim::Pv("/dev/md3", 1);
    ASSERT_EQ(kill(reap.resume[0], SIGCONT), 0);
    reap.resume.clear();
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    reap.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ToolCalls("lvremove"), std::vector<std::string>{"-f /dev/vg1/lv"});
    EXPECT_EQ(ToolCalls("vgremove"), std::vector<std::string>{});
    EXPECT_EQ(ToolCalls("pvremove"), std::vector<std::string>{});
    EXPECT_TRUE(LvmSim::VolumeExists(1, "lv2"));
    EXPECT_EQ(LvmSim::Pvs(), (std::vector<std::string>{"/dev/md2 vg1", "/dev/md3 vg1"}));
    EXPECT_TRUE(
        Logged("volume group /dev/vg1 left as it is: it has the physical volume /dev/md3 outside the arrays "
               "being removed"));
}

// vgs pads the names of a group's physical volumes to its column's width: a
// padded name is the device all the same, both for the group's own list and
// for the labels its groups hold.
TEST_F(LvmTest, AGroupsOwnListIsReadAsTheToolPadsIt)
{
    const std::string uuid = LvmSim::Group(1, {"/dev/md2", "/dev/md101"});
    SetToolAnswer("vgs", "  /dev/md2  \n  /dev/md101\n", 0, "--noheading -o pv_name /dev/vg1");
    qvx::SzList arrays(128);
    TLIBCSzListPush(arrays.addr(), "/dev/md101");
    TLIBCSzListPush(arrays.addr(), "/dev/md2");
    EXPECT_TRUE(storage_lvm::GroupLiesOn("/dev/vg1", uuid.c_str(), "/dev/md2", arrays.get())) << SyslogText();
    EXPECT_TRUE(storage_lvm::LabelIsHeld("/dev/md2", ""));
}

// Disks by the profile's ports: sda-sdd internal, sde eSATA, sdq USB; md
// arrays are no disks.
void DiskPvs()
{
    LvmSim::Group(1, {"/dev/sdc"});
    LvmSim::Group(2, {"/dev/md2"});
    LvmSim::Group(3, {"/dev/sdq"});
    LvmSim::Pv("/dev/sde");
    LvmSim::Pv("/dev/sdd3");
}

TEST_F(LvmTest, DiskPvCleanRemovesTheGroupsAndVolumesOnDisks)
{
    DiskPvs();
    EXPECT_EQ(TENVLVMDiskPVClean(), 0);
    EXPECT_EQ(LvmSim::Pvs(), (std::vector<std::string>{"/dev/md2 vg2"}));
    EXPECT_FALSE(LvmSim::GroupExists(1));
    EXPECT_TRUE(LvmSim::GroupExists(2));
    EXPECT_FALSE(LvmSim::GroupExists(3));
    EXPECT_EQ(ToolCalls("lvm").size(), 2U);  // the second pass found nothing
}

TEST_F(LvmTest, DiskPvCleanOfASpaceTakesOnlyItsDisks)
{
    DiskPvs();
    qvx::SzList disks(512);
    TLIBCSzListPush(disks.addr(), "/dev/sdc3");
    TLIBCSzListPush(disks.addr(), "/dev/sdd");
    EXPECT_EQ(storage_lvm::DiskPVCleanOf(disks.get()), 0);
    EXPECT_EQ(LvmSim::Pvs(), (std::vector<std::string>{"/dev/md2 vg2", "/dev/sdq vg3", "/dev/sde -"}));
    EXPECT_FALSE(LvmSim::GroupExists(1));
    EXPECT_TRUE(LvmSim::GroupExists(3));
    EXPECT_EQ(storage_lvm::DiskPVCleanOf(nullptr), -1);
}

// A pvs line names a group by its name, and every appliance names its first
// pool "vg1": a disk from another appliance carries a vg1 of its own. The
// clean-up takes a group only while its live UUID is the line's, and never
// touches a member of a running array, which shows its array's label.
TEST_F(LvmTest, DiskPvCleanTakesOnlyTheLinesGroupAndNoArrayMember)
{
    LvmSim lvm;
    const std::string live = LvmSim::Group(1, {"/dev/md2"});
    lvm.Volume(1, "lv", 1 << 20, false);
    qvxtest::MdSim::Array(5, {"level=1", "raid=2", "active=2"});
    qvxtest::MdSim::Member(5, "sdc5", "in_sync", "0");
    const std::string foreign = LvmSim::MakeUuid("another appliance");
    SetToolAnswer("pvs", "  /dev/sde|vg1|" + foreign + "|1\n  /dev/sdc5|vg1|" + live + "|1\n");
    EXPECT_EQ(TENVLVMDiskPVClean(), 0);
    EXPECT_TRUE(LvmSim::GroupExists(1));
    EXPECT_TRUE(LvmSim::VolumeExists(1, "lv"));
    EXPECT_EQ(ToolCalls("vgremove"), std::vector<std::string>{});
    EXPECT_EQ(ToolCalls("dmsetup"), std::vector<std::string>{});
    for (const std::string& call : ToolCalls("pvremove")) {
        EXPECT_EQ(call, "-ff -y /dev/sde");
    }
    EXPECT_TRUE(
        Logged("volume group /dev/vg1 left as it is: its UUID " + live + " is not " + foreign + " of /dev/sde"));
    // However a list names it, a running array's member keeps its label.
    for (const char* member : {"/dev/sdc5", "/dev/./sdc5"}) {
        EXPECT_EQ(TENVLVMPVRemove(member), -1) << member;
    }
    EXPECT_EQ(ToolCalls("pvremove").size(), ToolCalls("lvm").size());
}

// A disk's group is taken only while it lies on the disks cleaned alone and
// is the one group of its name: one that reaches an array, stands beside a
// foreign disk's group of its name, or that a damaged pvs list shows on a
// disk while the group itself names an array, stays whole with the labels
// it holds.
TEST_F(LvmTest, DiskPvCleanTakesAGroupOnlyWhileItLiesOnTheDisksCleaned)
{
    const std::string live = LvmSim::MakeUuid("live vg1");
    const std::string foreign = LvmSim::MakeUuid("another appliance's vg1");
    const std::string left = "volume group /dev/vg1 left as it is: ";
    struct Case {
        const char* name;
        std::vector<std::string> pvs;        // vg1's in the model
        std::vector<LvmSim::PvsLine> shown;  // what pvs shows instead of the model
        const char* wiped;                   // the one label that may go, or NULL
        std::string logged;
    };
    const Case cases[] = {
        {"a group on a disk and an array",
         {"/dev/sde", "/dev/md2"},
         {},
         nullptr,
         left + "it has the physical volume /dev/md2 outside the arrays being removed"},
        {"the live group beside a foreign one of its name",
         {"/dev/sde"},
         {{"/dev/sde", "vg1", live, "lv"}, {"/dev/sdq", "vg1", foreign, "lv"}},
         "/dev/sdq",
         left + "another group of its name is on /dev/sdq"},
        {"a damaged list that shows the live group on a disk alone",
         {"/dev/md2"},
         {{"/dev/sde", "vg1", live, "lv"}},
         nullptr,
         left + "it has the physical volume /dev/md2 outside the arrays being removed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        LvmSim lvm;
        LvmSim::Group(1, c.pvs, 1ULL << 30, live);
        lvm.Volume(1, "lv", 1 << 20, false);
        if (!c.shown.empty()) {
            LvmSim::AnswerPvs(c.shown);
        }
        EXPECT_EQ(TENVLVMDiskPVClean(), 0);
        EXPECT_TRUE(LvmSim::GroupExists(1));
        EXPECT_TRUE(LvmSim::VolumeExists(1, "lv"));
        EXPECT_EQ(LvmSim::Pvs().size(), c.pvs.size());
        for (const char* tool : {"lvremove", "vgremove", "dmsetup"}) {
            EXPECT_EQ(ToolCalls(tool), std::vector<std::string>{}) << tool;
        }
        for (const std::string& call : ToolCalls("pvremove")) {
            EXPECT_EQ(call, std::string("-ff -y ") + (c.wiped != nullptr ? c.wiped : "(none)"));
        }
        EXPECT_TRUE(Logged(c.logged)) << SyslogText();
    }
}

TEST_F(LvmTest, DiskPvCleanEndsWhenRemovalsKeepFailingOrChangeNothing)
{
    DiskPvs();
    SetToolAnswer("pvremove", "", 5);
    EXPECT_EQ(TENVLVMDiskPVClean(), 0);
    EXPECT_EQ(ToolCalls("lvm").size(), 1U);

    // A pvremove that reports success and leaves the volume: at most one
    // pass per physical volume seen at first.
    ResetAppliance();
    LvmSim::Pv("/dev/sde");
    LvmSim::Pv("/dev/sdc");
    SetToolAnswer("pvremove", "", 0);
    EXPECT_EQ(TENVLVMDiskPVClean(), 0);
    EXPECT_EQ(ToolCalls("lvm").size(), 2U);

    SetToolAnswer("lvm", "", 3);
    EXPECT_EQ(TENVLVMDiskPVClean(), -1);
}

}  // namespace
