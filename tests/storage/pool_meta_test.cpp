// The pool metadata area on a real block device (a logical volume of the
// sim's LVM model): slot placement and reuse,
// lookups and enumeration over free slots, refused additions, bad headers
// and corrupt slots. The areas are encoded here byte by byte.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "lvm.h"
#include "core/err.h"
#include "space.h"
#include "storage/err.h"
#include "storage/pool_meta.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::SpaceSim;

// The volume group path handed to the functions under test; kArea is the device the helpers below
// read and write directly to set up and check the area byte by byte.
const char kVG[] = "/dev/vg1";
const char kArea[] = "/dev/vg1/tenv_vg_reserved_area";

// Cuts text to width bytes and pads it with NULs, so Field("volume_1") is 8 letters then 1016
// zeros; a text of width bytes or more keeps no terminating NUL, which CorruptSlots relies on.
std::string Field(const std::string& text, size_t width = 1024)
{
    std::string f = text.substr(0, width);
    f.resize(width, '\0');
    return f;
}

// Big-endian bytes of v, most significant first: BE32(3) is 00 00 00 03, the order Count decodes.
std::string BE32(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The 72-byte area header: 64 bytes of NUL-padded magic, then version at offset 64 and live-slot
// count at offset 68, both big-endian.
std::string Header(uint32_t count, uint32_t version = 1, const std::string& magic = SPACE_POOL_META_MAGIC)
{
    return Field(magic, 64) + BE32(version) + BE32(count);
}

using Slots = std::vector<std::pair<std::string, std::string>>;

// Header followed by each slot as a 1024-byte key and a 1024-byte value, so slot n starts at 72 +
// 2048 n; count is written as given and never checked against the slots, which lets tests mix in
// marked slots.
std::string Area(uint32_t count, const Slots& slots)
{
    std::string a = Header(count);
    for (const auto& [k, v] : slots) {
        a += Field(k) + Field(v);
    }
    return a;
}

class PoolMetaTest : public ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        // Every test starts with group 1 on /dev/md2 holding a 64 KiB metadata volume: (65536 -
        // 72) / 2048 leaves room for 31 whole slots.
        lvm_.Group(1, {"/dev/md2"});
        lvm_.Volume(1, SPACE_POOL_META_AREA_NAME, 64 << 10);
    }

    // Appends 8192 zero bytes so the slots right after the given ones read as empty.
    static void Put(const std::string& bytes) { SpaceSim::PutBytes(kArea, 0, bytes + std::string(8192, '\0')); }
    static std::string Bytes(long at, size_t len) { return SpaceSim::Bytes(kArea, at, len); }
    // Slot offsets mirror Area: Key(2) reads bytes 4168 to 5191 and Value(2) the 1024 bytes after
    // them.
    static std::string Key(int slot) { return Bytes(72 + 2048L * slot, 1024); }
    static std::string Value(int slot) { return Bytes(72 + 2048L * slot + 1024, 1024); }
    // Decodes the big-endian live-slot count at offset 68.
    static uint32_t Count()
    {
        std::string b = Bytes(68, 4);
        return static_cast<uint32_t>(static_cast<unsigned char>(b[0])) << 24 |
               static_cast<uint32_t>(static_cast<unsigned char>(b[1])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(b[2])) << 8 | static_cast<unsigned char>(b[3]);
    }

    // Copies the hash filled by TENVSpacePoolMetaEnum into a map so tests compare whole contents
    // regardless of hash order; the call itself must return 0.
    static std::map<std::string, std::string> Enum()
    {
        TLIBSZHASH* hash = TLIBCSzHashAlloc(512);
        EXPECT_EQ(TENVSpacePoolMetaEnum(kVG, &hash), 0);
        TLIBSZLIST* keys = TLIBCSzListAlloc(128);
        TLIBCSzHashEnumKey(hash, &keys);
        std::map<std::string, std::string> out;
        for (int i = 0; i < keys->nItem; ++i) {
            const char* k = TLIBCSzListGet(keys, i);
            out[k] = TLIBCSzHashGetValue(hash, k);
        }
        TLIBCSzListFree(keys);
        TLIBCSzHashFree(hash);
        return out;
    }

    // Looks up by key or by value through a selector into a zeroed buffer of size bytes; out takes
    // the text up to the first NUL, so a result cut short at size still reads as a string.
    static int Get(const char* key, const char* value, std::string* out, int size = 1024)
    {
        std::vector<char> buf(static_cast<size_t>(size), '\0');
        SpacePoolMetaSelector sel = {key, value};
        int r = TENVSpacePoolMetaGet(kVG, &sel, buf.data(), size);
        *out = buf.data();
        return r;
    }

private:
    qvxtest::LvmSim lvm_;

protected:
    // A second area, in group vg2, of the given size.
    void SmallArea(uint64_t bytes) { lvm_.Volume(2, SPACE_POOL_META_AREA_NAME, bytes); }
};

TEST_F(PoolMetaTest, AddPlacesSlotsAndReusesFreedOnes)
{
    // An empty area with count 0, so slot 0 is the first free one.
    Put(Header(0));
    SPACE_POOL_META_OP op;
    SpacePoolMetaOps ops;
    ASSERT_EQ(TENVSpacePoolMetaOpen(kVG, SPACE_POOL_META_RDWR, &op, &ops), 0);
    EXPECT_EQ(ops.add(&op, "volume_1", "first"), 0);
    EXPECT_EQ(Key(0), Field("volume_1"));
    EXPECT_EQ(Value(0), Field("first"));
    EXPECT_EQ(Count(), 1u);
    EXPECT_EQ(ops.add(&op, "volume_2", "second"), 0);
    EXPECT_EQ(ops.add(&op, "iscsi_0", "iqn.lun-0"), 0);
    EXPECT_EQ(Key(2), Field("iscsi_0"));
    EXPECT_EQ(Count(), 3u);

    // A found key makes del return 1 and drops the live count from 3 to 2.
    EXPECT_EQ(ops.del(&op, "volume_1"), 1);
    EXPECT_EQ(Key(0), Field("@deleted"));
    EXPECT_EQ(Value(0), Field("first"));  // only the key marks the slot free
    EXPECT_EQ(Count(), 2u);
    // The next add takes the freed slot 0 instead of appending at slot 3, which stays zero.
    EXPECT_EQ(ops.add(&op, "volume_3", "third"), 0);
    EXPECT_EQ(Key(0), Field("volume_3"));
    EXPECT_EQ(Count(), 3u);
    EXPECT_EQ(Key(3), Field(""));
    close(op.fd);

    EXPECT_EQ(Enum(), (std::map<std::string, std::string>{
                          {"volume_3", "third"}, {"volume_2", "second"}, {"iscsi_0", "iqn.lun-0"}}));
}

TEST_F(PoolMetaTest, LookupsAndEnumerationSeeOnlyLiveSlots)
{
    // Count 3 counts only the live slots among five written, so reaching "c" in slot 4 means the
    // scan passes the two marked slots without counting them.
    Put(Area(3, {{"a", "1"}, {"@deleted", "x"}, {"b", "2"}, {"@deleted", "y"}, {"c", "a long value"}}));
    // A size of 3 leaves room for two characters and the NUL, so "a long value" comes back as "a
    // "; the marker as a key, or the value of a marked slot, finds nothing, and a selector with
    // neither key nor value is an error.
    struct Case {
        const char* key;
        const char* value;
        int size;
        int ret;
        const char* out;
    } cases[] = {
        {"a", nullptr, 1024, 1, "1"}, {"c", nullptr, 1024, 1, "a long value"},
        {"c", nullptr, 3, 1, "a "},   {"@deleted", nullptr, 1024, 0, ""},
        {"d", nullptr, 1024, 0, ""},  {nullptr, "2", 1024, 1, "b"},
        {nullptr, "x", 1024, 0, ""},  {nullptr, nullptr, 1024, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key ? c.key : "-") + " / " + (c.value ? c.value : "-"));
        std::string out;
        EXPECT_EQ(Get(c.key, c.value, &out, c.size), c.ret);
        EXPECT_EQ(out, c.out);
    }
    EXPECT_EQ(Enum(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"c", "a long value"}}));
}

TEST_F(PoolMetaTest, UpdateAndDelete)
{
    // Slot 0 is free, so volume_1 sits in slot 1 and iscsi_0 in slot 2, with two live slots
    // counted.
    Put(Area(2, {{"@deleted", "x"}, {"volume_1", "old"}, {"iscsi_0", "iqn.0"}}));
    SPACE_POOL_META_OP op;
    SpacePoolMetaOps ops;
    ASSERT_EQ(TENVSpacePoolMetaOpen(kVG, SPACE_POOL_META_RDWR, &op, &ops), 0);
    // update returns 1 when it rewrites a live key's value in place; a key that is not live gives
    // 0.
    EXPECT_EQ(ops.update(&op, "volume_1", "new"), 1);
    EXPECT_EQ(Value(1), Field("new"));
    // Puts the handle's offset back at the first slot, 72, before the second update uses the same
    // descriptor.
    EXPECT_EQ(lseek(op.fd, 72, SEEK_SET), 72);
    EXPECT_EQ(ops.update(&op, "volume_9", "none"), 0);
    close(op.fd);

    // Delete by group path opens, marks and closes on its own; the count falls from 2 to 1.
    EXPECT_EQ(TENVSpacePoolMetaDelete(kVG, "iscsi_0"), 0);
    EXPECT_EQ(Key(2), Field("@deleted"));
    EXPECT_EQ(Count(), 1u);
    std::string before = Bytes(0, 8192);
    EXPECT_EQ(TENVSpacePoolMetaDelete(kVG, "iscsi_0"), 0);  // absent: nothing to do
    EXPECT_EQ(Bytes(0, 8192), before);
    EXPECT_EQ(Enum(), (std::map<std::string, std::string>{{"volume_1", "new"}}));
}

TEST_F(PoolMetaTest, RefusedAdditionsLeaveTheAreaAlone)
{
    // One live slot; each refused add below must leave the first 8192 bytes exactly as they were.
    Put(Area(1, {{"volume_1", "one"}}));
    std::string before = Bytes(0, 8192);
    SPACE_POOL_META_OP op;
    SpacePoolMetaOps ops;
    struct Case {
        const char* name;
        std::string key, value;
        int code;
    } cases[] = {
        {"a live key", "volume_1", "again", TENV_ERR_POOL_META_EXISTS},
        {"a key of 1024 bytes", std::string(1024, 'k'), "v", TLIBC_ERR_BAD_PARAM},
        {"a value of 1024 bytes", "volume_2", std::string(1024, 'v'), TLIBC_ERR_BAD_PARAM},
        {"the free-slot marker as a key", SPACE_POOL_META_DELETED, "x", TLIBC_ERR_BAD_PARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its own handle and clears the error code, so the code read after the add
        // comes from that add alone.
        ASSERT_EQ(TENVSpacePoolMetaOpen(kVG, SPACE_POOL_META_RDWR, &op, &ops), 0);
        TLIBCErrSetCode(0);
        EXPECT_EQ(ops.add(&op, c.key.c_str(), c.value.c_str()), -1);
        EXPECT_EQ(TLIBCErrGet(), c.code);
        close(op.fd);
        EXPECT_EQ(Bytes(0, 8192), before);
    }
    // The longest text that fits its field with its NUL.
    ASSERT_EQ(TENVSpacePoolMetaOpen(kVG, SPACE_POOL_META_RDWR, &op, &ops), 0);
    // 1023 bytes plus the NUL fill the 1024-byte value field, the limit the 1024-byte case crosses
    // by one.
    EXPECT_EQ(ops.add(&op, "volume_2", std::string(1023, 'v').c_str()), 0);
    close(op.fd);
    EXPECT_EQ(Value(1), std::string(1023, 'v') + '\0');

    // An empty area that refused the marker still counts no live slot, so a
    // scan never reads a slot past the last one written.
    Put(Area(0, {}));
    ASSERT_EQ(TENVSpacePoolMetaOpen(kVG, SPACE_POOL_META_RDWR, &op, &ops), 0);
    // Refused like any marker key; the count staying 0 is what keeps Enum from returning any slot.
    EXPECT_EQ(ops.add(&op, SPACE_POOL_META_DELETED, "x"), -1);
    close(op.fd);
    EXPECT_EQ(Count(), 0u);
    EXPECT_EQ(Enum(), (std::map<std::string, std::string>{}));
}

TEST_F(PoolMetaTest, AWriteThatFailsLeavesTheHeader)
{
    // Room for the header and one slot and a part of a second.
    const char area[] = "/dev/vg2/tenv_vg_reserved_area";
    // Group 2 gets a 2560-byte volume: the header and slot 0 end at 2120, leaving slot 1 only 440
    // of its 2048 bytes, so the add there cannot be written whole.
    qvxtest::LvmSim::Group(2, {"/dev/md3"});
    SmallArea(2560);
    SpaceSim::PutBytes(area, 0, Area(1, {{"volume_1", "one"}}));
    SPACE_POOL_META_OP op;
    SpacePoolMetaOps ops;
    ASSERT_EQ(TENVSpacePoolMetaOpen("/dev/vg2", SPACE_POOL_META_RDWR, &op, &ops), 0);
    EXPECT_EQ(ops.add(&op, "volume_2", "two"), -1);
    close(op.fd);
    // The header still counts one slot, so a failed slot write never raises the count.
    EXPECT_EQ(SpaceSim::Bytes(area, 0, 72), Header(1));
    EXPECT_NE(SyslogText().find("failed to write meta (volume_2,two)"), std::string::npos);
}

TEST_F(PoolMetaTest, BadHeadersFailEveryPublicFunction)
{
    struct Case {
        const char* name;
        std::string header;
        const char* log;
    } cases[] = {
        {"version 2", Header(1, 2), "failed to init pool meta operators, version: 2"},
        {"another magic", Header(1, 1, "TENVARIX_SUPER_BLOCK"), "bad magic number: TENVARIX_SUPER_BLOCK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A live slot follows the bad header so each function has something it could otherwise
        // find or delete.
        Put(c.header + Field("volume_1") + Field("one"));
        std::string before = Bytes(0, 8192);
        std::string out;
        // Get, Enum and Delete each return -1, and the byte comparison shows none of them wrote
        // anything.
        EXPECT_EQ(Get("volume_1", nullptr, &out), -1);
        TLIBSZHASH* hash = TLIBCSzHashAlloc(512);
        EXPECT_EQ(TENVSpacePoolMetaEnum(kVG, &hash), -1);
        TLIBCSzHashFree(hash);
        EXPECT_EQ(TENVSpacePoolMetaDelete(kVG, "volume_1"), -1);
        EXPECT_EQ(Bytes(0, 8192), before);
        EXPECT_NE(SyslogText().find(c.log), std::string::npos);
    }
    EXPECT_EQ(TENVSpacePoolMetaDelete("/dev/vg9", "volume_1"), -1);  // no area at all
}

TEST_F(PoolMetaTest, CorruptSlots)
{
    // Texts that fill their whole field end inside it.
    Put(Header(1) + std::string(1024, 'k') + std::string(1024, 'v'));
    // The last byte of each full field is dropped on read, so 1024 letters with no NUL come back
    // as 1023.
    EXPECT_EQ(Enum(), (std::map<std::string, std::string>{{std::string(1023, 'k'), std::string(1023, 'v')}}));

    // More live slots counted than the device holds.
    SpaceSim::PutBytes(kArea, 0, Header(40));
    // Only the header is rewritten: 40 slots would need 72 + 40 × 2048 = 81992 bytes, past the
    // 65536-byte volume, so the scan fails reading and Enum returns -1.
    TLIBSZHASH* hash = TLIBCSzHashAlloc(512);
    EXPECT_EQ(TENVSpacePoolMetaEnum(kVG, &hash), -1);
    TLIBCSzHashFree(hash);
    EXPECT_NE(SyslogText().find("failed to read meta from /dev/vg1/tenv_vg_reserved_area"), std::string::npos);
}

// A pool path reaches the metadata readers from requests: one naming a
// user's folder, with a FIFO at the area's name, fails at once rather than
// wait for a writer for good.
TEST_F(PoolMetaTest, AFifoAtTheAreaIsRefusedAtOnce)
{
    // The folder and the FIFO are given to uid 1000, so the area path is one a non-root user
    // controls.
    ASSERT_EQ(mkdir("/tmp/pool", 0755), 0);
    ASSERT_EQ(mkfifo("/tmp/pool/" SPACE_POOL_META_AREA_NAME, 0666), 0);
    ASSERT_EQ(chown("/tmp/pool/" SPACE_POOL_META_AREA_NAME, 1000, 1000), 0);
    ASSERT_EQ(chown("/tmp/pool", 1000, 1000), 0);
    EXPECT_EQ(InChild([] {
                  // If either call blocks opening the FIFO, the alarm ends the child after 10
                  // seconds rather than stalling the whole run.
                  alarm(10);
                  TLIBSZHASH* hash = TLIBCSzHashAlloc(512);
                  const int enumed = TENVSpacePoolMetaEnum("/tmp/pool", &hash);
                  TLIBCSzHashFree(hash);
                  // The child reports 0 only when both Enum and Delete return -1.
                  return enumed == -1 && TENVSpacePoolMetaDelete("/tmp/pool", "volume_1") == -1 ? 0 : 1;
              }),
              0);
}

}  // namespace
