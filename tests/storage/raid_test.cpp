// md arrays: the status rule, members from sysfs, the kernel's facts and
// resync answers (from the md model through the kernel double), the lists of
// arrays, and the superblocks the appliance's mdadm prints. Arrays made here
// are md3 and above, beside the profile's own.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "kdouble.h"
#include "md.h"
#include "storage/err.h"
#include "storage/raid.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::MdSim;

struct Member {
    const char* dev;
    const char* state;
    const char* slot;
};

class RaidTest : public ApplianceTest {
protected:
    // Array N of the given level and members (raid disks = members unless set).
    static void MakeArray(int md, const std::string& level, const std::vector<Member>& members,
                          std::vector<std::string> keys = {})
    {
        keys.insert(keys.begin(), {"level=" + level, "major=1", "minor=2", "raid=" + std::to_string(members.size()),
                                   "size_kib=1048576", "bytes=2147483648"});
        MdSim::Array(md, keys);
        for (const Member& m : members) {
            MdSim::Member(md, m.dev, m.state, m.slot);
        }
    }

    static RAID_INFO* Read(int md)
    {
        RAID_INFO* info = nullptr;
        EXPECT_EQ(TENVRAIDInfoGet(("/dev/md" + std::to_string(md)).c_str(), &info), 1);
        return info;
    }

    static std::vector<std::string> Paths(const RAID_DISK_LIST* d)
    {
        std::vector<std::string> out;
        for (; d != nullptr; d = d->next) {
            out.emplace_back(d->szPath);
        }
        return out;
    }
};

RAID_DISK_LIST* Chain(const std::vector<std::pair<const char*, int>>& members)
{
    RAID_DISK_LIST* list = nullptr;
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        RAID_DISK_LIST* d = TENVRAIDDiskListAlloc();
        snprintf(d->szPath, sizeof d->szPath, "%s", it->first);
        d->state = it->second;
        TENVRAIDDiskListPush(&list, d);
    }
    return list;
}

TEST(RaidStatusTest, StatusFromLevelAndMembers)
{
    struct Case {
        const char* name;
        int level, raid;
        std::vector<int> states;
        int ret, status;
    } cases[] = {
        {"RAID5 of 4 with 3 working", 5, 4, {1, 1, 1, 8}, 0, RAID_STATUS_DEGRADED},
        {"RAID5 of 4 with 2 working", 5, 4, {1, 1, 2, 2}, 0, RAID_STATUS_CRASHED},
        {"RAID1 of 2 with 1 working", 1, 2, {1}, 0, RAID_STATUS_DEGRADED},
        {"RAID0 of 2 with 1 working", 0, 2, {1, 2}, 0, RAID_STATUS_CRASHED},
        {"RAID6 of 6, 5 working, 1 error", 6, 6, {1, 1, 1, 1, 1, 4}, 0, RAID_STATUS_CRASHED},
        {"RAID6 of 6 with 4 working", 6, 6, {1, 1, 1, 1, 16, 16}, 0, RAID_STATUS_DEGRADED},
        {"RAID10 of 4 with 2 working", 10, 4, {1, 1}, 0, RAID_STATUS_DEGRADED},
        {"linear of 2, all working", -1, 2, {1, 1}, 0, RAID_STATUS_NORMAL},
        {"more working than raid disks", 1, 2, {1, 1, 1}, 0, RAID_STATUS_NORMAL},
        {"no members", 1, 2, {}, 0, RAID_STATUS_CRASHED},
        {"unknown level", 4, 2, {1, 1}, -1, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<const char*, int>> m;
        for (int s : c.states) {
            m.emplace_back("/dev/sda3", s);
        }
        RAID_DISK_LIST* chain = Chain(m);
        MD_ARRAY_FACTS facts{1, 2, c.level, 1024, c.raid, c.raid, 0};
        int status = 0;
        EXPECT_EQ(TENVRAIDDecideStatus(&facts, chain, &status), c.ret) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        TENVRAIDDiskListFree(chain);
    }
    EXPECT_EQ(TENVRAIDParityDiskCount(RAID_LEVEL_10, 5), 2);
    EXPECT_EQ(TENVRAIDParityDiskCount(RAID_LEVEL_1, 3), 2);
    EXPECT_EQ(TENVRAIDParityDiskCount(64, 3), -1);
}

TEST(RaidListTest, PushOrderAndSharedFree)
{
    RAID_LIST* list = nullptr;
    RAID_INFO* a = TENVRAIDInfoAlloc();
    RAID_INFO* b = TENVRAIDInfoAlloc();
    RAID_INFO* c = TENVRAIDInfoAlloc();
    for (RAID_INFO* i : {a, b, c}) {
        ASSERT_EQ(TENVRAIDListPush(&list, i), 0);
    }
    std::vector<RAID_INFO*> order;
    for (RAID_LIST* n = list; n != nullptr; n = n->next) {
        order.push_back(n->pInfo);
    }
    EXPECT_EQ(order, (std::vector<RAID_INFO*>{a, c, b}));
    list->refCount = 2;
    TENVRAIDListFree(list);  // only the count goes (ASan sees any early free)
    EXPECT_EQ(list->refCount, 1);
    EXPECT_EQ(list->pInfo, a);
    TENVRAIDListFree(list);

    RAID_DISK_LIST* d = nullptr;
    EXPECT_EQ(TENVRAIDDiskListPush(nullptr, d), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_NOMEM);
    EXPECT_EQ(TENVRAIDDiskCount(nullptr, RAID_DISK_WORKING), 0);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(RaidTest, SearchByPathDiskPartitionAndSync)
{
    // Partition numbers come from the disks' ports.
    WriteFile("/etc.defaults/tenvinfo.conf", "usbportcfg=\"0x30000\"\ninternalportcfg=\"0xff\"\n");
    auto make = [](int md, int level, int sync, std::vector<std::pair<const char*, int>> members) {
        RAID_INFO* i = TENVRAIDInfoAlloc();
        i->mdNum = md;
        snprintf(i->szDevPath, sizeof i->szDevPath, "/dev/md%d", md);
        i->level = level;
        i->sync.state = sync;
        i->pDiskList = Chain(members);
        return i;
    };
    RAID_LIST* list = nullptr;
    TENVRAIDListPush(&list, make(2, RAID_LEVEL_1, 0, {{"/dev/sda3", 1}, {"/dev/sdb3", 1}}));
    TENVRAIDListPush(&list, make(3, RAID_LEVEL_0, 1, {{"/dev/sdc5", 1}}));
    TENVRAIDListPush(&list, make(4, RAID_LEVEL_5, 2, {{"/dev/sdd6", 1}, {"/dev/sde6", 1}}));
    // The list runs md2, md4, md3.
    int zero = 0, one = 1, five = 5, six = 6;
    struct Case {
        const char* name;
        RAID_SEARCH s;
        int ret, md;
    } cases[] = {
        {"array path", {"/dev/md3", nullptr, nullptr, RAID_SEARCH_ARRAY}, 1, 3},
        {"array path nobody has", {"/dev/md9", nullptr, nullptr, RAID_SEARCH_ARRAY}, 0, 0},
        {"member disk", {"/dev/sde", nullptr, nullptr, RAID_SEARCH_DISK}, 1, 4},
        {"member disk by a partition", {"/dev/sdb1", nullptr, nullptr, RAID_SEARCH_DISK}, 1, 2},
        {"disk prefix is no match", {"/dev/sd", nullptr, nullptr, RAID_SEARCH_DISK}, 0, 0},
        {"partition number", {nullptr, nullptr, &five, 0}, 1, 3},
        {"partition number of the first member", {nullptr, nullptr, &six, 0}, 1, 4},
        {"no resync", {nullptr, &zero, nullptr, 0}, 1, 2},
        {"resync of a redundant level", {nullptr, &one, nullptr, 0}, 1, 4},
        {"path wins over a later sync match", {"/dev/md3", &one, nullptr, RAID_SEARCH_ARRAY}, 1, 3},
    };
    for (const Case& c : cases) {
        RAID_INFO* found = nullptr;
        EXPECT_EQ(TENVRAIDListSearch(list, &c.s, &found), c.ret) << c.name;
        EXPECT_EQ(found == nullptr ? 0 : found->mdNum, c.md) << c.name;
    }
    EXPECT_EQ(TENVRAIDListSearch(list, nullptr, nullptr), -1);
    RAID_DISK_LIST* node = nullptr;
    EXPECT_EQ(TENVRAIDDiskListSearch(list->pInfo->pDiskList, "/dev/sdb", &node), 1);
    EXPECT_STREQ(node->szPath, "/dev/sdb3");
    EXPECT_EQ(TENVRAIDDiskListSearch(list->pInfo->pDiskList, nullptr, nullptr), -1);

    RAID_INFO* dup = TENVRAIDInfoDup(list->pInfo);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->mdNum, 2);
    EXPECT_STREQ(dup->pDiskList->szPath, "/dev/sdb3");  // members copied in reverse order
    EXPECT_STREQ(dup->pDiskList->next->szPath, "/dev/sda3");
    TENVRAIDInfoFree(dup);
    TENVRAIDListFree(list);
}

TEST_F(RaidTest, MembersFromSysfs)
{
    MakeArray(5, "5",
              {{"sda5", "in_sync", "0"},
               {"sdb5", "faulty", "1"},
               {"sdc5", "in_sync,write_error", "2"},
               {"sdd5", "spare", "3"},
               {"sde5", "spare", "none"}});
    RAID_INFO* info = Read(5);
    ASSERT_NE(info, nullptr);
    struct Want {
        const char* path;
        int state, slot;
    } want[] = {
        {"/dev/sde5", RAID_DISK_SPARE, -1}, {"/dev/sdd5", RAID_DISK_REBUILDING, 3}, {"/dev/sdc5", RAID_DISK_ERROR, 2},
        {"/dev/sdb5", RAID_DISK_FAULTY, 1}, {"/dev/sda5", RAID_DISK_WORKING, 0},
    };
    const RAID_DISK_LIST* d = info->pDiskList;
    for (const Want& w : want) {
        ASSERT_NE(d, nullptr) << w.path;
        EXPECT_STREQ(d->szPath, w.path);
        EXPECT_EQ(d->state, w.state) << w.path;
        EXPECT_EQ(d->slot, w.slot) << w.path;
        d = d->next;
    }
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(info->status, RAID_STATUS_CRASHED);  // a member in error
    EXPECT_EQ(TENVRAIDDiskCount(info->pDiskList, RAID_DISK_SPARE | RAID_DISK_REBUILDING), 2);
    TENVRAIDInfoFree(info);

    // A member name too long for the path is left out, not cut.
    MakeArray(6, "1", {{"sda6", "in_sync", "0"}, {std::string(130, 'x').c_str(), "in_sync", "1"}});
    info = Read(6);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(Paths(info->pDiskList), (std::vector<std::string>{"/dev/sda6"}));
    EXPECT_EQ(info->status, RAID_STATUS_DEGRADED);
    TENVRAIDInfoFree(info);
}

TEST_F(RaidTest, FactsSizesAndLevels)
{
    const std::string fourGiB = std::to_string(4ull << 30);
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        int level;
        uint64_t arraySize, componentSize;
    } cases[] = {
        {"0.90 takes the facts' size",
         {"level=1", "major=0", "minor=90", "bytes=" + fourGiB, "component_size=7"},
         RAID_LEVEL_1,
         4ull << 30,
         1048576ull * 1024},
        {"1.2 below 4 GiB takes the facts' size",
         {"level=1", "component_size=7"},
         RAID_LEVEL_1,
         2ull << 30,
         1048576ull * 1024},
        {"1.2 of 4 GiB reads sysfs",
         {"level=5", "bytes=" + fourGiB, "component_size=2097152"},
         RAID_LEVEL_5,
         4ull << 30,
         2097152ull * 1024},
        {"4 GiB - 1 byte reads sysfs",
         {"level=6", "bytes=4294967295", "component_size=9"},
         RAID_LEVEL_6,
         4294967295ull,
         9ull * 1024},
        {"a zero size word reads sysfs",
         {"level=1", "size_kib=0", "component_size=11"},
         RAID_LEVEL_1,
         2ull << 30,
         11ull * 1024},
        {"RAID0 has none", {"level=0", "bytes=" + fourGiB, "component_size=5"}, RAID_LEVEL_0, 4ull << 30, 0},
        {"linear has none", {"level=-1"}, RAID_LEVEL_LINEAR, 2ull << 30, 0},
    };
    for (const Case& c : cases) {
        MakeArray(7, "1", {{"sda7", "in_sync", "0"}, {"sdb7", "in_sync", "1"}}, c.keys);
        RAID_INFO* info = Read(7);
        ASSERT_NE(info, nullptr) << c.name;
        EXPECT_EQ(info->level, c.level) << c.name;
        EXPECT_EQ(info->arraySize, c.arraySize) << c.name;
        EXPECT_EQ(info->componentSize, c.componentSize) << c.name;
        EXPECT_EQ(info->raidDisks, 2) << c.name;
        EXPECT_STREQ(info->szDevPath, "/dev/md7");
        EXPECT_EQ(info->szUUID[0], '\0');
        TENVRAIDInfoFree(info);
    }
    // A level the library does not list reads as level 0 and cannot be judged.
    MakeArray(8, "4", {{"sda8", "in_sync", "0"}});
    RAID_INFO* info = nullptr;
    EXPECT_EQ(TENVRAIDInfoGet("/dev/md8", &info), -1);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(TENVRAIDInfoGet("/dev/sda8", &info), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_BAD_PATH);
}

TEST_F(RaidTest, ResyncAndKernelStatus)
{
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        int state;
        uint64_t done, total;
    } cases[] = {
        {"none", {"running=0", "done=5", "total=9"}, RAID_SYNC_NONE, 0, 0},
        {"nothing done yet", {"running=1", "done=0", "total=900"}, RAID_SYNC_PENDING, 0, 900},
        {"under way", {"running=1", "done=300", "total=900"}, RAID_SYNC_RUNNING, 300, 900},
    };
    for (const Case& c : cases) {
        MakeArray(3, "1", {{"sda3", "in_sync", "0"}, {"sdb3", "in_sync", "1"}}, c.keys);
        RAID_INFO* info = Read(3);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->sync.state, c.state) << c.name;
        EXPECT_EQ(info->sync.done, c.done) << c.name;
        EXPECT_EQ(info->sync.total, c.total) << c.name;
        TENVRAIDInfoFree(info);
    }
    MakeArray(4, "5", {{"sda4", "in_sync", "0"}}, {"running=1", "done=0", "total=50"});
    MakeArray(5, "1", {{"sda5", "in_sync", "0"}}, {"running=0"});
    TLIBSZLIST* paths = TLIBCSzListAlloc(128);
    for (const char* p : {"/dev/md3", "/dev/md4", "/dev/md5"}) {
        TLIBCSzListPush(&paths, p);
    }
    uint64_t done = 0, total = 0;
    EXPECT_EQ(TENVRAIDRebuildProgressCalculate(paths, &done, &total), 0);
    EXPECT_EQ(done, 300u);
    EXPECT_EQ(total, 950u);
    TLIBCSzListPush(&paths, "/dev/md-missing");
    EXPECT_EQ(TENVRAIDRebuildProgressCalculate(paths, &done, &total), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
    TLIBCSzListFree(paths);

    // RAID10 takes the kernel's word, whatever its members say.
    struct Word {
        const char* status;
        int ret, want;
    } words[] = {
        {"0", 1, RAID_STATUS_NORMAL}, {"1", 1, RAID_STATUS_DEGRADED}, {"2", 1, RAID_STATUS_CRASHED}, {"3", -1, 0}};
    for (const Word& w : words) {
        MakeArray(6, "10", {{"sda6", "in_sync", "0"}, {"sdb6", "in_sync", "1"}}, {std::string("status=") + w.status});
        RAID_INFO* info = nullptr;
        EXPECT_EQ(TENVRAIDInfoGet("/dev/md6", &info), w.ret) << w.status;
        EXPECT_EQ(info == nullptr ? 0 : info->status, w.want) << w.status;
        TENVRAIDInfoFree(info);
    }
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPERATION);
}

TEST_F(RaidTest, ArraysTheKernelDoesNotKnow)
{
    MakeArray(3, "1", {{"sda3", "in_sync", "0"}, {"sdb3", "in_sync", "1"}});
    MakeArray(4, "1", {{"sda4", "in_sync", "0"}, {"sdb4", "in_sync", "1"}});
    TLIBSZLIST* paths = TLIBCSzListAlloc(128);
    ASSERT_EQ(TENVRAIDPathEnum(&paths), 0);
    std::vector<std::string> before;
    for (int i = 0; i < paths->nItem; ++i) {
        before.emplace_back(TLIBCSzListGet(paths, i));
    }
    TLIBCSzListFree(paths);
    EXPECT_NE(std::find(before.begin(), before.end(), "/dev/md3"), before.end());
    RAID_LIST* list = nullptr;
    int count = TENVRAIDInfoEnum(&list);
    EXPECT_EQ(count, static_cast<int>(before.size()));
    TENVRAIDListFree(list);

    // md4 stopped behind the library's back: its node stays, the kernel
    // answers ENODEV; a failing facts request is another matter.
    MdSim::Stop(4);
    RAID_INFO* info = nullptr;
    EXPECT_EQ(TENVRAIDInfoGet("/dev/md4", &info), 0);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_NO_VOLUME);
    EXPECT_EQ(TENVRAIDIsDetected("/dev/md4"), 0);
    EXPECT_EQ(TENVRAIDIsDetected("/dev/md3"), 1);
    EXPECT_EQ(TENVRAIDIsDetected("/dev/md44"), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
    list = nullptr;
    EXPECT_EQ(TENVRAIDInfoEnum(&list), count - 1);
    for (RAID_LIST* n = list; n != nullptr; n = n->next) {
        EXPECT_STRNE(n->pInfo->szDevPath, "/dev/md4");
    }
    TENVRAIDListFree(list);

    qvxtest::KDouble::AddRule("fail path=/dev/md3 req=GET_ARRAY_INFO errno=EIO");
    EXPECT_EQ(TENVRAIDIsDetected("/dev/md3"), -1);
    EXPECT_EQ(TENVRAIDInfoGet("/dev/md3", &info), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPERATION);
    paths = TLIBCSzListAlloc(128);
    EXPECT_EQ(TENVRAIDPathEnum(&paths), 0);  // md3 left out, not an error
    EXPECT_EQ(TLIBCSzListFind(paths, "/dev/md3"), -1);
    TLIBCSzListFree(paths);
}

// ---- superblocks ---------------------------------------------------------

TEST_F(RaidTest, SuperblockForms)
{
    struct Case {
        const char* name;
        std::string text;
        int ret;
        RAID_SB_INFO want;
    } cases[] = {
        {"1.2",
         "/dev/sdc3:\n          Magic : a92b4efc\n        Version : 1.2\n     Array UUID : "
         "0a1b2c3d:4e5f6a7b:8c9d0e1f:2a3b4c5d\n           Name : QVX:7  (local to host QVX)\n"
         "  Creation Time : Mon Dec 14 10:00:00 2026\n     Raid Level : raid6\n   Raid Devices : 4\n\n"
         "         Events : 42\n\n   Device Role : Active device 3\n",
         1,
         {1, 2, "0a1b2c3d:4e5f6a7b:8c9d0e1f:2a3b4c5d", "/dev/md7", RAID_LEVEL_6, 4, 3, 42}},
        {"0.90 with its device table",
         "        Version : 0.90.00\n           UUID : 11111111:22222222:33333333:44444444 (local to host QVX)\n"
         "     Raid Level : raid1\n   Raid Devices : 2\nPreferred Minor : 1\n         Events : 18\n\n"
         "      Number   Major   Minor   RaidDevice State\nthis     1       8       17        1      active sync\n\n"
         "   0     0       8        1        0      active sync   /dev/sda1\n",
         1,
         {0, 90, "11111111:22222222:33333333:44444444", "/dev/md1", RAID_LEVEL_1, 2, 1, 18}},
        {"a spare, an unknown level, a bare name",
         "Version : 1.0\nRaid Level : raid4\nName : 9\nDevice Role : spare\n",
         1,
         {1, 0, "", "/dev/md9", RAID_LEVEL_5, 0, -1, 0}},
        {"linear and raid10", "Raid Level : linear\nRaid Level : raid10\n", 1, {0, 0, "", "", RAID_LEVEL_10, 0, 0, 0}},
        {"a version without a dot", "Version : 1\n", -1, {}},
        {"a role of another form", "Device Role : Replacement device 2\n", -1, {}},
        {"nothing printed", "", 0, {}},
        // An answer that is not this device's one superblock: another's
        // output, or two run together.
        {"another device's output", "/dev/sdy1:\nVersion : 1.2\nArray UUID : B\n", -1, {}},
        {"two devices' output", "/dev/sdc3:\nVersion : 1.2\n/dev/sdy1:\nVersion : 1.2\n", -1, {}},
        {"two UUID lines", "/dev/sdc3:\nArray UUID : A\nUUID : B\n", -1, {}},
    };
    for (const Case& c : cases) {
        SetToolAnswer("mdadm", c.text, c.text.empty() ? 1 : 0, "-E /dev/sdc3");
        RAID_SB_INFO sb{};
        EXPECT_EQ(TENVRAIDSuperblockGet("/dev/sdc3", &sb), c.ret) << c.name;
        if (c.ret != 1) {
            continue;
        }
        EXPECT_EQ(sb.majorVersion, c.want.majorVersion) << c.name;
        EXPECT_EQ(sb.minorVersion, c.want.minorVersion) << c.name;
        EXPECT_STREQ(sb.szUUID, c.want.szUUID) << c.name;
        EXPECT_STREQ(sb.szDevPath, c.want.szDevPath) << c.name;
        EXPECT_EQ(sb.level, c.want.level) << c.name;
        EXPECT_EQ(sb.raidDevices, c.want.raidDevices) << c.name;
        EXPECT_EQ(sb.order, c.want.order) << c.name;
        EXPECT_EQ(sb.events, c.want.events) << c.name;
    }
    // The sim's mdadm prints the model's superblocks in both forms.
    MdSim::Superblock("sdd3", {"version=1.2", "uuid=aaaaaaaa:bbbbbbbb:cccccccc:dddddddd", "md=2", "role=spare"});
    MdSim::Superblock("sdd1", {"version=0.90", "uuid=12345678:12345678:12345678:12345678", "md=0", "role=1"});
    RAID_SB_INFO sb{};
    EXPECT_EQ(TENVRAIDSuperblockGet("/dev/sdd3", &sb), 1);
    EXPECT_STREQ(sb.szUUID, "aaaaaaaa:bbbbbbbb:cccccccc:dddddddd");
    EXPECT_STREQ(sb.szDevPath, "/dev/md2");
    EXPECT_EQ(sb.order, -1);
    EXPECT_EQ(sb.events, 18);
    sb = {};
    EXPECT_EQ(TENVRAIDSuperblockGet("/dev/sdd1", &sb), 1);
    EXPECT_EQ(sb.majorVersion, 0);
    EXPECT_EQ(sb.minorVersion, 90);
    EXPECT_STREQ(sb.szUUID, "12345678:12345678:12345678:12345678");
    EXPECT_STREQ(sb.szDevPath, "/dev/md0");
    EXPECT_EQ(sb.order, 1);
    EXPECT_EQ(TENVRAIDSuperblockGet("/dev/sdd9", &sb), 0);
    // The device goes as one argument, never through a shell.
    const std::string odd = "/dev/sd$(:>/tmp/pwned)";
    EXPECT_EQ(TENVRAIDSuperblockGet(odd.c_str(), &sb), 0);
    EXPECT_FALSE(PathExists("/tmp/pwned"));
    EXPECT_EQ(ToolCalls("mdadm").back(), "-E " + odd);
}

TEST_F(RaidTest, UuidOfAnArray)
{
    const std::string uuid = "01234567:89abcdef:01234567:89abcdef";
    MakeArray(3, "1", {{"sdc3", "in_sync", "0"}, {"sdd3", "in_sync", "1"}});
    MdSim::Superblock("sdc3", {"uuid=" + uuid, "md=3", "role=0"});
    MdSim::Superblock("sdd3", {"uuid=" + uuid, "md=3", "role=1"});
    char buf[64] = {};
    EXPECT_EQ(TENVRAIDUUIDGet("/dev/md3", buf, sizeof buf), 1);
    EXPECT_EQ(buf, uuid);
    EXPECT_EQ(ToolCalls("mdadm"), (std::vector<std::string>{"-E /dev/sdd3"}));  // the chain's first member

    MdSim::Array(4, {"level=1", "bytes=1048576"});
    EXPECT_EQ(TENVRAIDUUIDGet("/dev/md4", buf, sizeof buf), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_NO_MEMBER);
    MdSim::Array(5, {"level=1", "bytes=1048576"});
    MdSim::Member(5, "sde3", "in_sync", "0");
    EXPECT_EQ(TENVRAIDUUIDGet("/dev/md5", buf, sizeof buf), -1);  // no superblock
    MdSim::Stop(5);
    EXPECT_EQ(TENVRAIDUUIDGet("/dev/md5", buf, sizeof buf), 0);
}

// The partitions whose superblock the calls so far wiped.
std::vector<std::string> Zeroed()
{
    std::vector<std::string> out;
    for (const std::string& call : ApplianceTest::ToolCalls("mdadm")) {
        if (call.rfind("--zero-superblock ", 0) == 0) {
            out.push_back(call.substr(strlen("--zero-superblock ")));
        }
    }
    return out;
}

class RaidRemoveTest : public RaidTest {
protected:
    const std::string uuid_ = "feedf00d:feedf00d:feedf00d:feedf00d";

    void SetUp() override
    {
        RaidTest::SetUp();
        Disks();
    }

    // md3 (RAID5 on sdc3 sdd3 sde3) with the superblocks of its partitions.
    void Disks()
    {
        for (const char* disk : {"sdc", "sdd", "sde"}) {
            MdSim::Disk(disk, 1 << 20);
            MdSim::Partition(disk, 3, 1 << 19);
            MdSim::Partition(disk, 4, 1 << 18);
        }
        MdSim::Disk("isdc", 1 << 20);
        MdSim::Partition("isdc", 3, 1 << 19);
        MakeArray(3, "5", {{"sdc3", "in_sync", "0"}, {"sdd3", "in_sync", "1"}, {"sde3", "in_sync", "2"}});
        for (const char* p : {"sdc3", "sdd3", "sde3"}) {
            MdSim::Superblock(p, {"uuid=" + uuid_, "md=3"});
        }
        // A stale member of the same array on a partition the kernel does
        // not list, and another array's member.
        MdSim::Superblock("sdc9", {"uuid=" + uuid_, "md=3"});
        MdSim::Superblock("sdc4", {"uuid=0badcafe:0badcafe:0badcafe:0badcafe", "md=4"});
    }
};

TEST_F(RaidRemoveTest, StopsAndWipesOnlyItsOwnPartitions)
{
    RAID_INFO* info = Read(3);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(TENVRAIDRemove(info), 0);
    TENVRAIDInfoFree(info);
    EXPECT_FALSE(MdSim::Exists(3));
    for (const char* p : {"sdc3", "sdd3", "sde3"}) {
        EXPECT_FALSE(MdSim::HasSuperblock(p)) << p;
    }
    EXPECT_TRUE(MdSim::HasSuperblock("sdc4"));
    EXPECT_TRUE(MdSim::HasSuperblock("sdc9"));
    EXPECT_EQ(Zeroed(), (std::vector<std::string>{"/dev/sdc3", "/dev/sdd3", "/dev/sde3"}));
    // "isdc3" is no "sdc3": the partition read is the line's last field.
    for (const std::string& call : ToolCalls("mdadm")) {
        EXPECT_EQ(call.find("isd"), std::string::npos) << call;
    }
    RAID_LIST* list = nullptr;
    int n = TENVRAIDInfoEnum(&list);
    for (RAID_LIST* node = list; n > 0 && node != nullptr; node = node->next) {
        EXPECT_STRNE(node->pInfo->szDevPath, "/dev/md3");
    }
    TENVRAIDListFree(list);
}

// A record that names the array by a UUID (a stored map's) is acted on only
// while the array at its path is that array: md numbers move, and md3 may be
// another array now. One whose members all fail to read is no proof either.
TEST_F(RaidRemoveTest, ARecordOfAnotherArrayStopsAndWipesNothing)
{
    struct Case {
        const char* name;
        std::string recorded;
        bool readable;
        int result;
    } cases[] = {
        {"the recorded array", uuid_, true, 0},
        {"another array now at its number", "40404040:40404040:40404040:40404040", true, -1},
        {"an array whose UUID cannot be read", uuid_, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        Disks();
        for (const char* member : {"/dev/sdc3", "/dev/sdd3", "/dev/sde3"}) {
            if (!c.readable) {
                SetToolAnswer("mdadm", "", 1, std::string("-E ") + member);
            }
        }
        RAID_INFO* info = Read(3);
        ASSERT_NE(info, nullptr);
        snprintf(info->szUUID, sizeof info->szUUID, "%s", c.recorded.c_str());
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVRAIDRemove(info), c.result);
        TENVRAIDInfoFree(info);
        EXPECT_EQ(MdSim::Exists(3), c.result != 0);
        EXPECT_EQ(MdSim::HasSuperblock("sdc3"), c.result != 0);
        if (c.result != 0) {
            EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
            for (const std::string& call : ToolCalls("mdadm")) {
                EXPECT_EQ(call.rfind("-E ", 0), 0u) << call;
            }
        }
    }
}

TEST_F(RaidRemoveTest, AFailedStopWipesNothing)
{
    SetToolAnswer("mdadm", "", 1, "-S /dev/md3");
    RAID_INFO* info = Read(3);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(TENVRAIDRemove(info), -1);
    for (const std::string& call : ToolCalls("mdadm")) {
        EXPECT_EQ(call.rfind("--zero-superblock", 0), std::string::npos) << call;
    }
    EXPECT_TRUE(MdSim::HasSuperblock("sdc3"));
    EXPECT_NE(SyslogText().find("Failed to mdadm stop '/dev/md3'"), std::string::npos);

    // The system and swap arrays are never taken down.
    for (const char* path : {"/dev/md0", "/dev/md1"}) {
        snprintf(info->szDevPath, sizeof info->szDevPath, "%s", path);
        EXPECT_EQ(TENVRAIDRemove(info), -1) << path;
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    }
    // The members' reads and the failed -S only.
    EXPECT_EQ(ToolCalls("mdadm"),
              (std::vector<std::string>{"-E /dev/sde3", "-E /dev/sdd3", "-E /dev/sdc3", "-S /dev/md3"}));
    EXPECT_EQ(TENVRAIDRemove(nullptr), -1);
    TENVRAIDInfoFree(info);

    // A failed wipe ends the cleaning at that partition (of an array that is
    // down: a running one's members keep theirs).
    MdSim::Stop(3);
    SetToolAnswer("mdadm", "", 1, "--zero-superblock /dev/sdd3");
    RAID_INFO rec{};
    snprintf(rec.szDevPath, sizeof rec.szDevPath, "/dev/md3");
    EXPECT_EQ(TENVRAIDCleanSuperblock(&rec, uuid_.c_str()), -1);
    EXPECT_FALSE(MdSim::HasSuperblock("sdc3"));
    EXPECT_TRUE(MdSim::HasSuperblock("sde3"));
}

// A path from a caller goes to mdadm as its operand, never as an option:
// "mdadm -S --scan" would stop every array that is not in use.
TEST_F(RaidRemoveTest, APathThatReadsAsAnOptionNeverReachesTheTool)
{
    for (const char* path : {"--scan", "-As", ""}) {
        SCOPED_TRACE(path);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVRAIDStop(path), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVRAIDSuperblockZero(path), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        RAID_SB_INFO sb{};
        EXPECT_EQ(TENVRAIDSuperblockGet(path, &sb), -1);
    }
    EXPECT_EQ(ToolCalls("mdadm"), std::vector<std::string>{});
    EXPECT_TRUE(MdSim::Exists(3));
}

// A wipe asked for a member of a running array is refused however the
// member is named: a link (as under /dev/disk/by-id) or a second node of its
// device numbers is the member itself. Once its array is down it goes.
TEST_F(RaidRemoveTest, RunningArrayMembersKeepTheirSuperblocks)
{
    ASSERT_EQ(mknod("/dev/sdc3", S_IFBLK | 0600, makedev(8, 35)), 0);
    ASSERT_EQ(mkdir("/dev/disk", 0755), 0);
    ASSERT_EQ(symlink("/dev/sdc3", "/dev/disk/ata-QVX-part3"), 0);
    ASSERT_EQ(mknod("/dev/disk/second", S_IFBLK | 0600, makedev(8, 35)), 0);
    for (const char* dev : {"/dev/sdc3", "/dev/./sdc3", "/dev/disk/ata-QVX-part3", "/dev/disk/second"}) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVRAIDSuperblockZero(dev), -1) << dev;
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM) << dev;
    }
    EXPECT_EQ(ToolCalls("mdadm"), std::vector<std::string>{});
    EXPECT_TRUE(MdSim::HasSuperblock("sdc3"));
    MdSim::Stop(3);
    EXPECT_EQ(TENVRAIDSuperblockZero("/dev/sdc3"), 0);
    EXPECT_EQ(Zeroed(), std::vector<std::string>{"/dev/sdc3"});
}

// An old-format (0.90) superblock lies at the end of its device, and a last
// partition ends where its disk does: mdadm shows the partition's superblock
// on the whole disk too, and wiping either wipes both. The disk of a running
// array's member, and a partition of a disk that is a member itself, keep
// theirs; another partition of that disk does not share the member's blocks.
TEST_F(RaidRemoveTest, TheBlocksOfARunningMemberKeepTheirSuperblock)
{
    MdSim::Disk("sdf", 1 << 20);
    MdSim::Partition("sdf", 1, 1 << 19);
    MdSim::Partition("sdf", 2, 1 << 18);
    MdSim::Disk("sdg", 1 << 20);
    MdSim::Partition("sdg", 1, 1 << 19);
    MakeArray(6, "1", {{"sdf1", "in_sync", "0"}, {"sdg", "in_sync", "1"}});
    for (const char* dev : {"sdf", "sdf1", "sdf2", "sdg", "sdg1"}) {
        MdSim::Superblock(dev, {"version=0.90", "uuid=" + uuid_, "md=6"});
    }
    RAID_INFO* info = Read(3);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(TENVRAIDRemove(info), 0);
    TENVRAIDInfoFree(info);
    EXPECT_EQ(Zeroed(), (std::vector<std::string>{"/dev/sdc3", "/dev/sdd3", "/dev/sde3", "/dev/sdf2"}));
    // However the disk or the partition is named: a link, another node.
    for (const auto& [node, minor] : {std::pair{"/dev/sdf", 80},
                                      {"/dev/sdf1", 81},
                                      {"/dev/sdg", 96},
                                      {"/dev/sdg1", 97},
                                      {"/dev/other-f", 80},
                                      {"/dev/other-g1", 97}}) {
        ASSERT_EQ(mknod(node, S_IFBLK | 0600, makedev(8, minor)), 0) << node;
    }
    ASSERT_EQ(symlink("/dev/sdf", "/dev/ata-F"), 0);
    ASSERT_EQ(symlink("/dev/sdg1", "/dev/ata-G-part1"), 0);
    for (const char* dev :
         {"/dev/sdf", "/dev/sdg1", "/dev/./sdf", "/dev/ata-F", "/dev/other-f", "/dev/ata-G-part1", "/dev/other-g1"}) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVRAIDSuperblockZero(dev), -1) << dev;
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM) << dev;
    }
    EXPECT_EQ(Zeroed().size(), 4u);
    MdSim::Stop(6);
    EXPECT_EQ(TENVRAIDSuperblockZero("/dev/sdf"), 0);
}

// A wipe asked for a member of a system array is refused however the member
// is named: a link (as under /dev/disk/by-id) is the member itself.
TEST_F(RaidRemoveTest, SystemArrayMembersKeepTheirSuperblocks)
{
    if (!MdSim::Exists(0)) {
        GTEST_SKIP() << "no system array on this appliance";
    }
    ASSERT_EQ(mkdir("/dev/disk", 0755), 0);
    ASSERT_EQ(symlink("/dev/sda1", "/dev/disk/ata-QVX-part1"), 0);
    // A second node of the member's device numbers, under a name of its own.
    struct stat member {};
    ASSERT_EQ(stat("/dev/sda1", &member), 0);
    ASSERT_TRUE(S_ISBLK(member.st_mode));
    ASSERT_EQ(mknod("/dev/disk/second", S_IFBLK | 0600, member.st_rdev), 0);
    for (const char* dev :
         {"/dev/sda1", "/dev//sda1", "/dev/disk/ata-QVX-part1", "/dev/disk/../sda1", "/dev/disk/second"}) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVRAIDSuperblockZero(dev), -1) << dev;
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM) << dev;
    }
    EXPECT_EQ(ToolCalls("mdadm"), std::vector<std::string>{});
    EXPECT_TRUE(MdSim::HasSuperblock("sda1"));
    // Nor is the system array itself removed through a node of its numbers.
    struct stat md0 {};
    ASSERT_EQ(stat("/dev/md0", &md0), 0);
    ASSERT_TRUE(S_ISBLK(md0.st_mode));
    ASSERT_EQ(mknod("/dev/disk/md-again", S_IFBLK | 0600, md0.st_rdev), 0);
    RAID_INFO rec{};
    snprintf(rec.szDevPath, sizeof rec.szDevPath, "/dev/disk/md-again");
    EXPECT_EQ(TENVRAIDRemove(&rec), -1);
    EXPECT_EQ(ToolCalls("mdadm"), std::vector<std::string>{});
    EXPECT_TRUE(MdSim::Exists(0));
    EXPECT_EQ(TENVRAIDSuperblockZero("/dev/sdc4"), 0);  // md4 runs no more
    EXPECT_EQ(Zeroed(), std::vector<std::string>{"/dev/sdc4"});
}

// One member's answer may be damaged (another partition's output, two run
// together, another array's UUID): md5 (sdw1, sdx1, UUID A) is removed by
// what its members confirm, and array B (sdy1, sdz1, not assembled) and the
// running md6 (sdv1) keep their superblocks. A degraded md5 whose listed
// member reads nothing still goes, by the kernel's record and by a map
// record with A.
TEST_F(RaidTest, ADamagedMemberAnswerWipesNoOtherArray)
{
    const std::string a = "aaaaaaaa:aaaaaaaa:aaaaaaaa:aaaaaaaa";
    const std::string b = "bbbbbbbb:bbbbbbbb:bbbbbbbb:bbbbbbbb";
    const std::string c = "cccccccc:cccccccc:cccccccc:cccccccc";
    auto examine = [](const std::string& dev, const std::string& uuid) {
        return dev + ":\n          Magic : a92b4efc\n        Version : 1.2\n     Array UUID : " + uuid +
               "\n     Raid Level : raid1\n   Raid Devices : 2\n\n   Device Role : Active device 0\n";
    };
    for (const char* disk : {"sdv", "sdw", "sdx", "sdy", "sdz"}) {
        MdSim::Disk(disk, 1 << 20);
        MdSim::Partition(disk, 1, 1 << 19);
    }
    MakeArray(6, "1", {{"sdv1", "in_sync", "0"}});
    MdSim::Superblock("sdv1", {"uuid=" + c, "md=6"});
    struct Case {
        const char* name;
        bool oneMember;        // md5 on its first member alone
        std::string answer;    // what the first member's read gives ("" with status 1: nothing)
        const char* recorded;  // the record's UUID ("": the kernel's record)
        std::vector<std::string> kept;
    } cases[] = {
        {"its own, then B's", false, "own+B", "", {}},
        {"B's alone", false, "B", "", {}},
        {"md6's UUID", false, "C", "", {}},
        {"a one-member md5 answering with B's", true, "B", "", {}},
        {"a degraded md5, by the kernel's record", false, "", "", {"sdx1"}},
        {"a degraded md5, by a map record", false, "", "A", {"sdx1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<Member> members = {{"sdw1", "in_sync", "0"}, {"sdx1", "in_sync", "1"}};
        if (k.oneMember) {
            members.pop_back();
        }
        MakeArray(5, "1", members);
        for (const char* p : {"sdw1", "sdx1"}) {
            MdSim::Superblock(p, {"uuid=" + a, "md=5"});
        }
        for (const char* p : {"sdy1", "sdz1"}) {
            MdSim::Superblock(p, {"uuid=" + b, "md=9"});
        }
        RAID_INFO* info = Read(5);
        ASSERT_NE(info, nullptr);
        // The member read first, which alone gave the UUID; the other
        // answers as it is.
        const std::string first = info->pDiskList->szPath;
        const std::string second = first == "/dev/sdw1" ? "/dev/sdx1" : "/dev/sdw1";
        SetToolAnswer("mdadm", examine(second, a), 0, "-E " + second);
        std::string text = k.answer == "own+B" ? examine(first, a) + examine("/dev/sdy1", b)
                           : k.answer == "B"   ? examine("/dev/sdy1", b)
                           : k.answer == "C"   ? examine(first, c)
                                               : "";
        SetToolAnswer("mdadm", text, text.empty() ? 1 : 0, "-E " + first);
        snprintf(info->szUUID, sizeof info->szUUID, "%s", k.recorded[0] != '\0' ? a.c_str() : "");
        const size_t before = Zeroed().size();
        EXPECT_EQ(TENVRAIDRemove(info), 0);
        TENVRAIDInfoFree(info);
        EXPECT_FALSE(MdSim::Exists(5));
        EXPECT_TRUE(MdSim::Exists(6));
        for (const char* p : {"sdv1", "sdy1", "sdz1"}) {
            EXPECT_TRUE(MdSim::HasSuperblock(p)) << p;
        }
        for (const char* p : {"sdw1", "sdx1"}) {
            const bool kept = std::find(k.kept.begin(), k.kept.end(), p) != k.kept.end();
            EXPECT_EQ(MdSim::HasSuperblock(p), kept || (k.oneMember && std::string("/dev/") + p != first)) << p;
        }
        const std::vector<std::string> zeroed = Zeroed();
        for (size_t i = before; i < zeroed.size(); ++i) {
            EXPECT_TRUE(zeroed[i] == "/dev/sdw1" || zeroed[i] == "/dev/sdx1") << zeroed[i];
        }
    }
}

// What the tool answers may be damaged: an array is stopped only when it is
// no system array however its path is spelt, and a partition is wiped only
// when it is a member the kernel lists for the array, or its whole UUID
// reads and equals the whole UUID the members confirm.
TEST_F(RaidRemoveTest, DamagedAnswersWipeNoOtherArraysPartition)
{
    const std::string u63(63, 'a');
    const std::string cut = "/dev/sdX1:\n          Magic : a92b4efc\n        Version : 1.2\n    Feature Map : 0x0\n";
    const std::string systemUUID = "3f1e2d3c:4b5a6978:8796a5b4:c3d2e1f0";  // md0's, out of the box
    struct Case {
        const char* name;
        const char* path;                  // the record's path
        std::string uuid;                  // md7's members' UUID
        std::string otherUUID;             // sdh1's, an unrelated array's member
        std::vector<std::string> cutDevs;  // whose examine output ends before its UUID
        int result;
        std::vector<std::string> zeroed;
        std::vector<int> running;  // data arrays that still run afterwards
        bool needsSystemArrays;
    };
    const Case cases[] = {
        {"members' output cut: no UUID, the members go by device",
         "/dev/md7",
         "U7",
         "U8",
         {"sdf1", "sdg1", "sdh1"},
         0,
         {"/dev/sdf1", "/dev/sdg1"},
         {3},
         false},
        {"a UUID of 63 characters is no prefix of a longer one",
         "/dev/md7",
         u63,
         u63 + "b",
         {},
         0,
         {"/dev/sdf1", "/dev/sdg1"},
         {3},
         false},
        {"a UUID too long for its field is no UUID",
         "/dev/md7",
         u63 + "a",
         u63 + "b",
         {},
         0,
         {"/dev/sdf1", "/dev/sdg1"},
         {3},
         false},
        {"a data array that shares the system array's UUID",
         "/dev/md7",
         systemUUID,
         "U8",
         {},
         0,
         {"/dev/sdf1", "/dev/sdg1"},
         {3},
         true},
        {"md0 spelt with a double slash", "/dev//md0", "U7", "U8", {}, -1, {}, {3, 7}, false},
        {"md1 spelt with a dot", "/dev/./md1", "U7", "U8", {}, -1, {}, {3, 7}, false},
        {"md0 spelt through its parent", "/dev/../dev/md0", "U7", "U8", {}, -1, {}, {3, 7}, false},
        {"md1 with a leading zero", "/dev/md01", "U7", "U8", {}, -1, {}, {3, 7}, false},
    };
    const bool hasSystemArrays = MdSim::Exists(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsSystemArrays && !hasSystemArrays) {
            continue;
        }
        ResetAppliance();
        Disks();
        for (const char* disk : {"sdf", "sdg", "sdh"}) {
            MdSim::Disk(disk, 1 << 20);
            MdSim::Partition(disk, 1, 1 << 19);
        }
        MakeArray(7, "1", {{"sdf1", "in_sync", "0"}, {"sdg1", "in_sync", "1"}});
        MdSim::Superblock("sdf1", {"uuid=" + c.uuid, "md=7", "role=0"});
        MdSim::Superblock("sdg1", {"uuid=" + c.uuid, "md=7", "role=1"});
        MdSim::Superblock("sdh1", {"uuid=" + c.otherUUID, "md=8", "role=0"});
        for (const std::string& dev : c.cutDevs) {
            SetToolAnswer("mdadm", cut, 0, "-E /dev/" + dev);
        }
        RAID_INFO* info = Read(7);
        ASSERT_NE(info, nullptr);
        snprintf(info->szDevPath, sizeof info->szDevPath, "%s", c.path);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVRAIDRemove(info), c.result);
        TENVRAIDInfoFree(info);
        EXPECT_EQ(Zeroed(), c.zeroed);
        std::vector<int> running;
        for (int md : {3, 7}) {
            if (MdSim::Exists(md)) {
                running.push_back(md);
            }
        }
        EXPECT_EQ(running, c.running);
        EXPECT_TRUE(MdSim::HasSuperblock("sdh1"));
        for (int md : {0, 1}) {
            EXPECT_EQ(MdSim::Exists(md), hasSystemArrays) << md;
        }
        for (const char* system : {"sda1", "sdb1", "sda2", "sdb2"}) {
            EXPECT_EQ(MdSim::HasSuperblock(system), hasSystemArrays) << system;
        }
        if (c.result < 0) {
            EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
            EXPECT_EQ(ToolCalls("mdadm"), std::vector<std::string>{});
        }
    }
}

}  // namespace
