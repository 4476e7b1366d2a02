// Space blocks on real test disks (loop devices under appliance names),
// checked against the sim's own encoder: every stored version and byte
// order, absent and broken blocks, the version-4 writer byte for byte,
// erasing, members of md arrays 101 and up, and the profile's data space.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "md.h"
#include "space.h"
#include "storage/space.h"
#include "storage/space_block.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::MakeDisk;
using qvxtest::SpaceSim;

// The byte offset of the space block on every disk; each read, write and filler in this file uses
// it.
constexpr long kAt = TENV_BLOCK_OFFSET;
// UUID of md2, expected as the only array name in the profile's data-space block.
const char kMd2UUID[] = "5e6f7081:92a3b4c5:d6e7f809:1a2b3c4d";

using BlockPtr = std::unique_ptr<TENV_BLOCK, decltype(&TENVSpaceBlockFree)>;

// The block is freed with TENVSpaceBlockFree when the pointer goes out of scope.
BlockPtr NewBlock() { return BlockPtr(TENVSpaceBlockAlloc(), TENVSpaceBlockFree); }

// Copies the block's array names into a vector, in stored order, so they can be compared in one
// expectation.
std::vector<std::string> Names(const TENV_BLOCK* b)
{
    std::vector<std::string> out;
    for (int i = 0; i < b->pRAIDNames->nItem; ++i) {
        out.emplace_back(TLIBCSzListGet(b->pRAIDNames, i));
    }
    return out;
}

// The list is pushed through its address because a push may replace the list pointer. The caller
// owns the result and frees it with TLIBCSzListFree, usually through a ListPtr.
TLIBSZLIST* List(const std::vector<std::string>& items)
{
    TLIBSZLIST* list = TLIBCSzListAlloc(128);
    for (const std::string& s : items) {
        TLIBCSzListPush(&list, s.c_str());
    }
    return list;
}

using ListPtr = std::unique_ptr<TLIBSZLIST, decltype(&TLIBCSzListFree)>;

// What a block holds, compared field by field.
struct Fields {
    int version, type;
    std::string reference, reuse, desc;
    int spare, lvm;
    std::string vgPath, vgUUID;
    int designed;
    std::vector<std::string> names;
};

// The signature is checked on every block, because every block read must carry it. The char arrays
// are compared as strings against the expected values.
void ExpectFields(const TENV_BLOCK* b, const Fields& f)
{
    EXPECT_STREQ(b->szSignature, TENV_BLOCK_SIGNATURE);
    EXPECT_EQ(b->version, f.version);
    EXPECT_EQ(b->spaceType, f.type);
    EXPECT_EQ(b->szReference, f.reference);
    EXPECT_EQ(b->szReuseSpaceId, f.reuse);
    EXPECT_EQ(b->szDesc, f.desc);
    EXPECT_EQ(b->spare, f.spare);
    EXPECT_EQ(b->hasLVM, f.lvm);
    EXPECT_EQ(b->szVGPath, f.vgPath);
    EXPECT_EQ(b->szVGUUID, f.vgUUID);
    EXPECT_EQ(b->designedPVCount, f.designed);
    EXPECT_EQ(Names(b), f.names);
}

class SpaceBlockTest : public ApplianceTest {
protected:
    // The block's area of the disk, set to a filler that shows every byte a
    // writer leaves alone.
    static void Fill(const std::string& dev, char c = '\xAA') { SpaceSim::PutBytes(dev, kAt, std::string(4096, c)); }
};

// Each stored version and byte order must decode to the same fields through a partition path.
TEST_F(SpaceBlockTest, ReadsEveryStoredVersionAndByteOrder)
{
    auto sdc = MakeDisk("/dev/sdc");
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        Fields want;
    } cases[] = {
        {"version 1 little-endian, as older systems wrote it",
         {"version=1", "order=little", "type=1", "reference=/volume2", "lvm=1", "vg_path=/dev/vg2", "vg_uuid=U-2",
          "designed=3"},
         {1, 1, "/volume2", "", "", 0, 1, "/dev/vg2", "U-2", 3, {}}},
        {"version 1 big-endian",
         {"version=1", "type=1", "reference=/volume2", "lvm=1", "vg_path=/dev/vg2", "vg_uuid=U-2", "designed=3"},
         {1, 1, "/volume2", "", "", 0, 1, "/dev/vg2", "U-2", 3, {}}},
        {"version 2 with names",
         {"version=2", "type=4", "reference=/dev/vg3", "lvm=1", "vg_path=/dev/vg3", "vg_uuid=U-3", "designed=2",
          "names=a:1,b:2"},
         {2, 4, "/dev/vg3", "", "", 0, 1, "/dev/vg3", "U-3", 2, {"a:1", "b:2"}}},
        {"version 3 carries the spare word",
         {"version=3", "type=2", "reference=iqn.lun-1", "spare=7", "names=c:3"},
         {3, 2, "iqn.lun-1", "", "", 7, 0, "", "", 0, {"c:3"}}},
        {"version 4, every field",
         {"version=4", "type=8", "reference=9a:8b", "reuse=R-1", "desc=cache of md2", "spare=9", "lvm=1",
          "vg_path=/dev/vg4", "vg_uuid=U-4", "designed=1", "names=x,y,z"},
         {4, 8, "9a:8b", "R-1", "cache of md2", 9, 1, "/dev/vg4", "U-4", 1, {"x", "y", "z"}}},
        {"version 4 is big-endian whatever its first byte",
         {"version=4", "type=1", "reference=/volume1", "spare=0x01000000"},
         {4, 1, "/volume1", "", "", 0x01000000, 0, "", "", 0, {}}},
        {"a field of full width ends inside it",
         {"version=4", "type=1", "reference=" + std::string(256, 'r'), "names=" + std::string(64, 'n')},
         {4, 1, std::string(255, 'r'), "", "", 0, 0, "", "", 0, {std::string(63, 'n')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroing before each case stops a longer earlier block from leaving bytes behind that a
        // shorter one would read.
        Fill(sdc->Path(), '\0');
        SpaceSim::Block(sdc->Path(), c.keys);
        BlockPtr b = NewBlock();
        // 1 means a block was found and decoded.
        ASSERT_EQ(TENVSpaceDiskBlockGet("/dev/sdc2", b.get()), 1);
        ExpectFields(b.get(), c.want);
    }
}

// Absent blocks give 0, while broken blocks and refused disks give -1; the three log lines checked
// after the loop must also appear.
TEST_F(SpaceBlockTest, AbsentBrokenAndRefusedDisks)
{
    auto sdc = MakeDisk("/dev/sdc");
    // Ends inside the LVM fields of a version-4 block.
    auto sdd = MakeDisk("/dev/sdd", kAt + 1024);
    struct Case {
        const char* name;
        const char* disk;
        std::vector<std::string> keys;  // empty: nothing written
        int ret;
    } cases[] = {
        {"a disk that never had a block", "/dev/sdc", {}, 0},
        {"another signature", "/dev/sdc", {"signature=TENVARIX_SUPER_BLOCKS", "type=1"}, 0},
        {"version 0 counts as absent", "/dev/sdc", {"version=0", "type=1"}, 0},
        {"version 5", "/dev/sdc", {"version=5", "type=1"}, -1},
        {"162 names still fit", "/dev/sdc", {"count=162"}, 1},
        {"163 names would reach partition 1", "/dev/sdc", {"count=163"}, -1},
        {"a negative name count", "/dev/sdc", {"count=-1"}, -1},
        {"a disk that ends inside the block", "/dev/sdd", {"type=1", "lvm=1"}, -1},
        {"the boot device", "/dev/tenvboot1", {}, -1},
        {"no disk of any port", "/dev/nbd0", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only sdc is zeroed; sdd's short end must stay as MakeDisk left it.
        Fill(sdc->Path(), '\0');
        if (!c.keys.empty()) {
            SpaceSim::Block(c.disk, c.keys);
        }
        BlockPtr b = NewBlock();
        EXPECT_EQ(TENVSpaceDiskBlockGet(c.disk, b.get()), c.ret);
    }
    std::string log = SyslogText();
    EXPECT_NE(log.find("bad tenvblock version 5 of /dev/sdc"), std::string::npos);
    EXPECT_NE(log.find("failed to read LVM info into disk tenvblock"), std::string::npos);
    EXPECT_NE(log.find("bad paramters: disk path: /dev/tenvboot1"), std::string::npos);
}

// The writer must match the encoder's bytes and leave everything after the block as it was.
TEST_F(SpaceBlockTest, WritesVersion4AsTheEncoderDoesAndNothingMore)
{
    auto sdc = MakeDisk("/dev/sdc");
    auto sdd = MakeDisk("/dev/sdd");
    Fill(sdc->Path());
    Fill(sdd->Path());
    BlockPtr b = NewBlock();
    // The record says version 2, but the bytes are compared with the encoder's version-4 block.
    b->version = 2;  // the writer writes version 4 whatever the record says
    b->spaceType = 4;
    snprintf(b->szReference, sizeof b->szReference, "/dev/vg1");
    snprintf(b->szReuseSpaceId, sizeof b->szReuseSpaceId, "R-7");
    snprintf(b->szDesc, sizeof b->szDesc, "pool of two");
    b->spare = -2;
    b->hasLVM = 1;
    snprintf(b->szVGPath, sizeof b->szVGPath, "/dev/vg1");
    snprintf(b->szVGUUID, sizeof b->szVGUUID, "vg-uuid-1");
    b->designedPVCount = 2;
    TLIBCSzListPush(&b->pRAIDNames, "11:22");
    TLIBCSzListPush(&b->pRAIDNames, "33:44");
    ListPtr disks(List({"/dev/sdc3"}), TLIBCSzListFree);
    // The block is written through a partition path and read back later through the whole-disk
    // path.
    ASSERT_EQ(TENVSpaceDiskBlockSet(disks.get(), b.get()), 0);

    SpaceSim::Block(sdd->Path(),
                    {"version=4", "type=4", "reference=/dev/vg1", "reuse=R-7", "desc=pool of two", "spare=-2", "lvm=1",
                     "vg_path=/dev/vg1", "vg_uuid=vg-uuid-1", "designed=2", "names=11:22,33:44"});
    // Two names give a block of the version-4 size plus two name slots. The 64 bytes after that
    // must still hold the 0xAA filler, showing that the writer goes no further.
    const size_t size = TENV_BLOCK_V4_SIZE + 2 * TENV_BLOCK_NAME_SIZE;
    EXPECT_EQ(SpaceSim::Bytes(sdc->Path(), kAt, size + 64), SpaceSim::Bytes(sdd->Path(), kAt, size + 64));
    EXPECT_EQ(SpaceSim::Bytes(sdc->Path(), kAt + static_cast<long>(size), 64), std::string(64, '\xAA'));

    BlockPtr back = NewBlock();
    ASSERT_EQ(TENVSpaceDiskBlockGet("/dev/sdc", back.get()), 1);
    ExpectFields(back.get(),
                 {4, 4, "/dev/vg1", "R-7", "pool of two", -2, 1, "/dev/vg1", "vg-uuid-1", 2, {"11:22", "33:44"}});
}

// Erasing a disk with a block zeroes only the version-4 fields. A disk without a block keeps all
// 4096 bytes and gets a log line.
TEST_F(SpaceBlockTest, ErasingZeroesTheVersion4FieldsAndReadsAbsent)
{
    auto sdc = MakeDisk("/dev/sdc");
    auto sdd = MakeDisk("/dev/sdd");
    Fill(sdc->Path());
    Fill(sdd->Path());
    SpaceSim::Block(sdc->Path(), {"type=1", "reference=/volume1", "names=a,b"});
    ListPtr disks(List({"/dev/sdc", "/dev/sdd"}), TLIBCSzListFree);
    ASSERT_EQ(TENVSpaceDiskBlockRemove(disks.get()), 0);
    EXPECT_EQ(SpaceSim::Bytes(sdc->Path(), kAt, TENV_BLOCK_V4_SIZE), std::string(TENV_BLOCK_V4_SIZE, '\0'));
    // The names behind the fields stay: erasing writes a block without any.
    EXPECT_EQ(SpaceSim::Bytes(sdc->Path(), kAt + TENV_BLOCK_V4_SIZE, 1), "a");
    BlockPtr b = NewBlock();
    EXPECT_EQ(TENVSpaceDiskBlockGet("/dev/sdc", b.get()), 0);
    // A disk without a block keeps what it has there (a boot loader's core,
    // file-system data).
    EXPECT_EQ(SpaceSim::Bytes(sdd->Path(), kAt, 4096), std::string(4096, '\xAA'));
    EXPECT_NE(SyslogText().find("space block of /dev/sdd left as it is: it carries none"), std::string::npos);
}

// sdd is a member of md101 and keeps its old block; sde, a member of md100, is rewritten like sdc.
TEST_F(SpaceBlockTest, MembersOfArrays101AndUpKeepTheirBlock)
{
    auto sdc = MakeDisk("/dev/sdc");
    auto sdd = MakeDisk("/dev/sdd");
    auto sde = MakeDisk("/dev/sde");
    qvxtest::MdSim::Array(101, {"level=1", "raid=1"});
    qvxtest::MdSim::Member(101, "sdd", "in_sync", "0");
    qvxtest::MdSim::Array(100, {"level=1", "raid=1"});
    qvxtest::MdSim::Member(100, "sde", "in_sync", "0");
    for (const char* d : {"/dev/sdc", "/dev/sdd", "/dev/sde"}) {
        SpaceSim::Block(d, {"type=1", "reference=/volumeX1"});
    }
    BlockPtr b = NewBlock();
    b->spaceType = 1;
    snprintf(b->szReference, sizeof b->szReference, "/volume3");
    ListPtr disks(List({"/dev/sdc", "/dev/sdd", "/dev/sde"}), TLIBCSzListFree);
    ASSERT_EQ(TENVSpaceDiskBlockSet(disks.get(), b.get()), 0);
    for (auto [disk, want] : {std::pair{"/dev/sdc", "/volume3"}, {"/dev/sdd", "/volumeX1"}, {"/dev/sde", "/volume3"}}) {
        BlockPtr got = NewBlock();
        ASSERT_EQ(TENVSpaceDiskBlockGet(disk, got.get()), 1) << disk;
        EXPECT_STREQ(got->szReference, want) << disk;
    }
}

// Each refused write returns -1. The cases check whether any disk was touched.
TEST_F(SpaceBlockTest, RefusedWrites)
{
    auto sdc = MakeDisk("/dev/sdc");
    BlockPtr b = NewBlock();
    b->spaceType = 1;
    snprintf(b->szReference, sizeof b->szReference, "/volume3");

    // Too many names: refused before any disk is touched.
    BlockPtr many = NewBlock();
    // One name more than TENV_BLOCK_MAX_NAMES.
    for (int i = 0; i <= TENV_BLOCK_MAX_NAMES; ++i) {
        TLIBCSzListPush(&many->pRAIDNames, std::to_string(i).c_str());
    }
    Fill(sdc->Path());
    ListPtr one(List({"/dev/sdc"}), TLIBCSzListFree);
    EXPECT_EQ(TENVSpaceDiskBlockSet(one.get(), many.get()), -1);
    EXPECT_EQ(SpaceSim::Bytes(sdc->Path(), kAt, 4096), std::string(4096, '\xAA'));

    // The disks before a refused one stay written.
    ListPtr two(List({"/dev/sdc", "/dev/tenvboot"}), TLIBCSzListFree);
    // sdc comes before the boot device in the list, so it is written before the refusal and still
    // reads back afterwards.
    EXPECT_EQ(TENVSpaceDiskBlockSet(two.get(), b.get()), -1);
    BlockPtr got = NewBlock();
    EXPECT_EQ(TENVSpaceDiskBlockGet("/dev/sdc", got.get()), 1);

    // A disk that ends inside the block.
    auto sde = MakeDisk("/dev/sde", kAt + 1024);
    ListPtr shortDisk(List({"/dev/sde"}), TLIBCSzListFree);
    EXPECT_EQ(TENVSpaceDiskBlockSet(shortDisk.get(), b.get()), -1);
    EXPECT_EQ(TENVSpaceDiskBlockRemove(shortDisk.get()), -1);

    // A disk that cannot be opened.
    ListPtr gone(List({"/dev/sdd"}), TLIBCSzListFree);
    EXPECT_EQ(TENVSpaceDiskBlockSet(gone.get(), b.get()), -1);
    EXPECT_EQ(TENVSpaceDiskBlockRemove(gone.get()), -1);

    EXPECT_EQ(TENVSpaceDiskBlockSet(nullptr, b.get()), -1);
    EXPECT_EQ(TENVSpaceDiskBlockRemove(nullptr), -1);
}

// The result comes from the first member holding a block, and members that cannot be read are only
// logged.
TEST_F(SpaceBlockTest, ArrayBlockFromTheFirstMemberThatHasOne)
{
    auto sdc = MakeDisk("/dev/sdc");
    auto sdd = MakeDisk("/dev/sdd");
    SpaceSim::Block(sdd->Path(), {"type=1", "reference=/volume4"});
    std::unique_ptr<RAID_INFO, decltype(&TENVRAIDInfoFree)> raid(TENVRAIDInfoAlloc(), TENVRAIDInfoFree);
    // Member order: an unreadable one, one without a block, one with.
    for (const char* m : {"/dev/sdd3", "/dev/sdc3", "/dev/tenvboot1"}) {
        RAID_DISK_LIST* d = TENVRAIDDiskListAlloc();
        snprintf(d->szPath, sizeof d->szPath, "%s", m);
        TENVRAIDDiskListPush(&raid->pDiskList, d);
    }
    BlockPtr b = NewBlock();
    EXPECT_EQ(TENVSpaceRAIDBlockGet(raid.get(), b.get()), 1);
    EXPECT_STREQ(b->szReference, "/volume4");
    EXPECT_NE(SyslogText().find("Failed to get TENV-block of '/dev/tenvboot1'"), std::string::npos);

    // Unlinks the third member, /dev/sdd3, the only one with a block, before freeing it, so the
    // RAID free does not reach it. With no block left the result is 0.
    RAID_DISK_LIST* last = raid->pDiskList->next->next;
    raid->pDiskList->next->next = nullptr;
    TENVRAIDDiskListFree(last);
    EXPECT_EQ(TENVSpaceRAIDBlockGet(raid.get(), b.get()), 0);
    EXPECT_EQ(TENVSpaceRAIDBlockGet(nullptr, b.get()), -1);
}

// A space of device type 1 over arrays with the given members.
using SpacePtr = std::unique_ptr<SPACE_INFO, decltype(&TENVSpaceInfoListFree)>;

// A pool /dev/vg3 of device type 1 over arrays md3, md4 ... (UUIDs U3, U4
// ...) with the given members.
SpacePtr ArraySpace(const std::vector<std::vector<std::string>>& arrays)
{
    SpacePtr space(TENVSpaceInfoAlloc(), TENVSpaceInfoListFree);
    snprintf(space->szPath, sizeof space->szPath, "/dev/vg3");
    snprintf(space->szReference, sizeof space->szReference, "/dev/vg3");
    space->type = SPACE_TYPE_POOL;
    space->deviceType = 1;
    // Arrays are numbered from md3 upward, with the matching UUIDs U3, U4 and so on.
    int md = 3;
    for (const auto& members : arrays) {
        RAID_INFO* raid = TENVRAIDInfoAlloc();
        snprintf(raid->szUUID, sizeof raid->szUUID, "U%d", md);
        snprintf(raid->szDevPath, sizeof raid->szDevPath, "/dev/md%d", md++);
        // Members are pushed in reverse because each push goes to the head, which leaves them in
        // the given order.
        for (auto it = members.rbegin(); it != members.rend(); ++it) {
            RAID_DISK_LIST* d = TENVRAIDDiskListAlloc();
            snprintf(d->szPath, sizeof d->szPath, "%s", it->c_str());
            TENVRAIDDiskListPush(&raid->pDiskList, d);
        }
        TENVRAIDListPush(&space->pRaidList, raid);
    }
    return space;
}

std::vector<std::string> Items(const TLIBSZLIST* list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->nItem; ++i) {
        out.emplace_back(TLIBCSzListGet(list, i));
    }
    return out;
}

// Partitions are reduced to their disks and each disk is listed once. sdd appears in both arrays
// and counts once, so the count is 3 and the list comes out in name order.
TEST_F(SpaceBlockTest, DisksOfASpaceEachOnce)
{
    SpacePtr shared = ArraySpace({{"/dev/sdd3", "/dev/sdc3"}, {"/dev/sdd4", "/dev/sde1"}});
    ListPtr disks(TLIBCSzListAlloc(128), TLIBCSzListFree);
    // The list is released into a raw pointer because TENVSpaceDiskEnum may replace it through its
    // address; reset then takes ownership of whatever it left behind.
    TLIBSZLIST* raw = disks.release();
    EXPECT_EQ(TENVSpaceDiskEnum(shared.get(), &raw), 3);
    disks.reset(raw);
    EXPECT_EQ(Items(disks.get()), (std::vector<std::string>{"/dev/sdc", "/dev/sdd", "/dev/sde"}));

    // A space of device type 3 sits on one partition, so its single disk is that partition's disk.
    SpacePtr single(TENVSpaceInfoAlloc(), TENVSpaceInfoListFree);
    snprintf(single->szPath, sizeof single->szPath, "/dev/sdc2");
    single->deviceType = 3;
    ListPtr one(TLIBCSzListAlloc(128), TLIBCSzListFree);
    raw = one.release();
    EXPECT_EQ(TENVSpaceDiskEnum(single.get(), &raw), 1);
    one.reset(raw);
    EXPECT_EQ(Items(one.get()), std::vector<std::string>{"/dev/sdc"});

    // A null list address or a null space gives -1.
    EXPECT_EQ(TENVSpaceDiskEnum(single.get(), nullptr), -1);
    EXPECT_EQ(TENVSpaceDiskEnum(nullptr, &raw), -1);
}

TEST_F(SpaceBlockTest, BlocksOfAWholeSpace)
{
    auto sdc = MakeDisk("/dev/sdc");
    auto sdd = MakeDisk("/dev/sdd");
    auto sde = MakeDisk("/dev/sde");
    SpaceSim::Block(sde->Path(), {"type=1", "reference=/volume9"});
    SpacePtr space = ArraySpace({{"/dev/sdc3", "/dev/sdd3"}, {"/dev/sdd4"}});
    BlockPtr none = NewBlock();
    // Neither sdc nor sdd has a block yet, so the space reads as having none.
    EXPECT_EQ(TENVSpaceBlockGet(space.get(), none.get()), 0);

    BlockPtr b = NewBlock();
    b->spaceType = 4;
    snprintf(b->szReference, sizeof b->szReference, "/dev/vg3");
    TLIBCSzListPush(&b->pRAIDNames, "U3");
    TLIBCSzListPush(&b->pRAIDNames, "U4");
    // The block goes to sdc and sdd, the disks of md3 and md4; sde belongs to no array of this
    // space.
    ASSERT_EQ(TENVSpaceBlockSet(space.get(), b.get()), 0);
    for (const char* disk : {"/dev/sdc", "/dev/sdd"}) {
        BlockPtr got = NewBlock();
        ASSERT_EQ(TENVSpaceDiskBlockGet(disk, got.get()), 1) << disk;
        EXPECT_EQ(Names(got.get()), (std::vector<std::string>{"U3", "U4"}));
    }
    BlockPtr got = NewBlock();
    EXPECT_EQ(TENVSpaceBlockGet(space.get(), got.get()), 1);
    EXPECT_STREQ(got->szReference, "/dev/vg3");

    ASSERT_EQ(TENVSpaceBlockRemove(space.get()), 0);
    EXPECT_EQ(TENVSpaceBlockGet(space.get(), got.get()), 0);
    // sde's block belongs to another space and must survive the removal.
    ASSERT_EQ(TENVSpaceDiskBlockGet("/dev/sde", got.get()), 1);  // another space's disk
    EXPECT_STREQ(got->szReference, "/volume9");

    // A space on one disk keeps its block there.
    SpacePtr single(TENVSpaceInfoAlloc(), TENVSpaceInfoListFree);
    snprintf(single->szPath, sizeof single->szPath, "/dev/sde3");
    snprintf(single->szReference, sizeof single->szReference, "/volume9");
    single->type = SPACE_TYPE_VOLUME;
    single->deviceType = 3;
    // The single-partition space finds its block on sde, and removing it erases that block.
    EXPECT_EQ(TENVSpaceBlockGet(single.get(), got.get()), 1);
    EXPECT_EQ(TENVSpaceBlockRemove(single.get()), 0);
    EXPECT_EQ(TENVSpaceBlockGet(single.get(), got.get()), 0);
}

// A record names a disk by its path, and a path is whatever disk has it now:
// a space's block is erased, or rewritten, only on a disk whose block names
// that space (its type, and its reference or one of its arrays' UUIDs).
// Any other disk keeps its bytes.
TEST_F(SpaceBlockTest, ASpaceTakesOnlyADiskWhoseBlockNamesIt)
{
    // Each case sets a space's type and reference, sdc's block, and whether the change and the
    // erase may touch sdc.
    struct Case {
        const char* name;
        uint32_t type;
        const char* reference;
        bool onArray;                    // the pool /dev/vg3 over md3 (U3) on sdc3, else /dev/sdc1 alone
        std::vector<std::string> block;  // what sdc carries; none when empty
        bool its;
    } cases[] = {
        {"a volume's own block", SPACE_TYPE_VOLUME, "/volume2", false, {"type=1", "reference=/volume2"}, true},
        {"a disk without a block", SPACE_TYPE_VOLUME, "/volume2", false, {}, false},
        {"another volume's block", SPACE_TYPE_VOLUME, "/volume2", false, {"type=1", "reference=/volume1"}, false},
        {"a block of another type", SPACE_TYPE_VOLUME, "/volume2", false, {"type=2", "reference=/volume2"}, false},
        {"an SSD cache's, by the cached UUID", SPACE_TYPE_SSD_CACHE, "C-1", false, {"type=8", "reference=C-1"}, true},
        {"another cache's", SPACE_TYPE_SSD_CACHE, "C-1", false, {"type=8", "reference=C-2"}, false},
        {"a pool's, by its array", SPACE_TYPE_POOL, "/dev/vg3", true, {"type=4", "reference=@x", "names=U9,U3"}, true},
        {"another pool's", SPACE_TYPE_POOL, "/dev/vg3", true, {"type=4", "reference=@x", "names=U9"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset gives every case a fresh disk and log, so one case's writes or log lines
        // cannot satisfy the next.
        ResetAppliance();
        auto sdc = MakeDisk("/dev/sdc");
        // Without a block, sdc is filled with 0xAA so that any write would show; with one, the
        // area is zeroed before the encoder writes.
        Fill(sdc->Path(), c.block.empty() ? '\xAA' : '\0');
        if (!c.block.empty()) {
            SpaceSim::Block(sdc->Path(), c.block);
        }
        SpacePtr space =
            c.onArray ? ArraySpace({{"/dev/sdc3"}}) : SpacePtr(TENVSpaceInfoAlloc(), TENVSpaceInfoListFree);
        if (!c.onArray) {
            snprintf(space->szPath, sizeof space->szPath, "/dev/sdc1");
            space->deviceType = 3;
        }
        space->type = c.type;
        snprintf(space->szReference, sizeof space->szReference, "%s", c.reference);
        // The snapshot lets the checks below prove that a disk not named by the space kept all of
        // its bytes.
        const std::string before = SpaceSim::Bytes(sdc->Path(), kAt, 4096);

        // SpaceBlockChange returns 0 both when it rewrites sdc and when it leaves sdc alone.
        EXPECT_EQ(storage_space::SpaceBlockChange(
                      space.get(), [](TENV_BLOCK* b) { snprintf(b->szReference, sizeof b->szReference, "NEW"); }),
                  0);
        BlockPtr got = NewBlock();
        if (c.its) {
            ASSERT_EQ(TENVSpaceDiskBlockGet("/dev/sdc", got.get()), 1);
            EXPECT_STREQ(got->szReference, "NEW");
            // The original block is restored so that the removal below runs against the same
            // bytes.
            SpaceSim::PutBytes(sdc->Path(), kAt, before);
        } else {
            EXPECT_EQ(SpaceSim::Bytes(sdc->Path(), kAt, 4096), before);
        }

        // The removal zeroes the version-4 fields only when the block names this space; otherwise
        // it logs and leaves the disk as it is.
        EXPECT_EQ(TENVSpaceBlockRemove(space.get()), 0);
        if (c.its) {
            EXPECT_EQ(SpaceSim::Bytes(sdc->Path(), kAt, TENV_BLOCK_V4_SIZE), std::string(TENV_BLOCK_V4_SIZE, '\0'));
        } else {
            EXPECT_EQ(SpaceSim::Bytes(sdc->Path(), kAt, 4096), before);
            EXPECT_NE(SyslogText().find("space block of /dev/sdc left as it is"), std::string::npos);
        }
    }
}

class StorageProfileSpaceTest : public ApplianceTest {};

// The profile's member disks carry the data space's block (flash8, bootdev);
// the junior appliance has no arrays and no block.
TEST_F(StorageProfileSpaceTest, Block)
{
    BlockPtr b = NewBlock();
    // flash6 has no arrays, so its disk carries no block.
    if (Profile() == "flash6") {
        EXPECT_EQ(TENVSpaceDiskBlockGet("/dev/sda3", b.get()), 0);
        return;
    }
    // Both a partition path and a whole disk must read the same version-4 data-space block, whose
    // only array name is md2's UUID.
    for (const char* disk : {"/dev/sda3", "/dev/sdb"}) {
        ASSERT_EQ(TENVSpaceDiskBlockGet(disk, b.get()), 1) << disk;
        ExpectFields(b.get(), {4, 1, "/volume1", "", "", 0, 0, "", "", 0, {kMd2UUID}});
    }
    RAID_INFO* raw = nullptr;
    ASSERT_EQ(TENVRAIDInfoGet("/dev/md2", &raw), 1);
    // RAID info from TENVRAIDInfoGet is owned here and freed with TENVRAIDInfoFree.
    std::unique_ptr<RAID_INFO, decltype(&TENVRAIDInfoFree)> md2(raw, TENVRAIDInfoFree);
    // Reading through md2's members gives the same block as reading the disks directly.
    ASSERT_EQ(TENVSpaceRAIDBlockGet(md2.get(), b.get()), 1);
    EXPECT_EQ(Names(b.get()), std::vector<std::string>{kMd2UUID});
}

}  // namespace
