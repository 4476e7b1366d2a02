// Flash devices and the FIS directory: appliance kind, device lookups, the
// directory read from its on-flash layout, and the MTD requests as the
// simulated flash chip answers them.
#include "appliance.h"
#include "flash.h"
#include "kdouble.h"
#include "qvx/mtd_info.h"
#include "updater/flash.h"
#include "updater/state.h"

#include <regex>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using qvxtest::FlashChip;
using qvxtest::KDouble;
using qvxtest::PutLe32;

// One 256-byte directory entry as RedBoot lays it out; the bytes behind
// data_length carry a pattern so that copying them can be checked.
std::string Entry(const std::string& name, uint32_t base, uint32_t size, uint32_t dataLen)
{
    // The entry starts zeroed, so a name under 16 bytes is NUL padded, while a longer one is cut
    // to 16 bytes with no NUL, as "sixteen-chars-xy" needs.
    std::string e(256, '\0');
    memcpy(e.data(), name.data(), std::min<size_t>(name.size(), 16));
    PutLe32(e, 16, base);
    // mem_base is derived so that it differs from flash_base and a mix-up of the two fields would
    // show. For example, 0x12345678 ^ 0xA5A5A5A5 gives 0xB791F3DD.
    PutLe32(e, 20, base ^ 0xA5A5A5A5);
    PutLe32(e, 24, size);
    PutLe32(e, 28, 0x01020304);
    PutLe32(e, 32, dataLen);
    // The pattern wraps modulo 256. Byte 36 gets 252 (0xFC) and byte 37 gets 259 - 256 = 3, so no
    // run of equal bytes hides a shifted copy.
    for (size_t i = 36; i < 256; ++i) {
        e[i] = char(i * 7);
    }
    return e;
}

// An all-0xFF entry is an erased one, and the directory read stops at the first of these.
const std::string kEnd(256, '\xFF');

class FlashTest : public qvxtest::ApplianceTest {
protected:
    void SetUp() override
    {
        qvxtest::ApplianceTest::SetUp();
        // The kernel double's rules and records are cleared, so the request counts a test makes
        // start from its own calls.
        KDouble::Clear();
        // Every test begins on the 8-partition table; tests that need the other table copy it in
        // themselves.
        memcpy(gMtdDevices, gMtdDevicesOther, sizeof(gMtdDevicesOther));
    }
    // The table is zeroed so that no later test inherits the one this test left.
    void TearDown() override { memset(gMtdDevices, 0, sizeof(gMtdDevices)); }
};

// ---- appliance kind ----------------------------------------------------------

TEST_F(FlashTest, UsbBootReadsTheDynModuleKey)
{
    // Each case pairs the file content, or its absence, with the value the check must return.
    struct Case {
        const char* content;  // nullptr: no file
        int expected;
    } cases[] = {
        {"0\n", 0}, {"1\n", 1}, {" 2\n", 2}, {"1", 1}, {nullptr, 0}, {"", 0}, {"yes\n", 0}, {"\n1\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(no file)");
        // The file is removed first, so a nullptr case sees no file left by the case before it.
        unlink("/proc/sys/kernel/tenv_dyn_module");
        if (c.content != nullptr) {
            ASSERT_TRUE(WriteFile("/proc/sys/kernel/tenv_dyn_module", c.content));
        }
        // The cases show that leading blanks are skipped and a final newline is optional. A first
        // line that is empty or not a number gives 0, and a missing or empty file also gives 0.
        EXPECT_EQ(c.expected, TENVManUtilIsUsbBoot());
    }
    // The missing-file case produces the open failure and the empty-file case the fgets failure;
    // each line carries its source file name.
    EXPECT_NE(std::string::npos, SyslogText().find("manutil_is_usb_boot.cpp:"));
    EXPECT_NE(std::string::npos, SyslogText().find(": failed to open /proc/sys/kernel/tenv_dyn_module"));
    EXPECT_NE(std::string::npos, SyslogText().find(" fgets failed for SZF_SYS_HAS_DYN_MODULE"));
}

TEST_F(FlashTest, JuniorFromUniqueOrHardwareVersion)
{
    struct Case {
        const char* unique;  // nullptr: no key
        const char* hw;      // nullptr: no file
        int expected;
    } cases[] = {
        {"sdkdebug", nullptr, 1},
        {"sdkdebug_x86", "1.0\n", 1},
        {"qvx_tx10_junior", nullptr, 1},
        {"qvx_junior_tx10", nullptr, 0},
        {"qvx_tx10", "ARM-1.2-j\n", 1},
        {"qvx_tx10", "-j\n", 1},
        {"qvx_tx10", "j\n", 0},
        {"qvx_tx10", "ARM-1.2\n", 0},
        {"qvx_tx10", "ARM-1.2-j", 0},  // the last character is dropped as the newline
        {"qvx_tx10", "", 0},
        {"qvx_tx10", nullptr, 0},
        {"tx10", "ARM-1.2-j\n", 0},  // fewer than six characters: no model
        {nullptr, "ARM-1.2-j\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.unique ? c.unique : "(none)") + " / " + (c.hw ? c.hw : "(none)"));
        // Without a unique key the file holds only a model line, so the key is absent rather than
        // empty.
        ASSERT_TRUE(WriteFile("/etc.defaults/tenvinfo.conf",
                              c.unique ? std::string("unique=\"") + c.unique + "\"\n" : "model=\"x\"\n"));
        // The file is removed first so a nullptr hw case finds no file from an earlier case.
        unlink("/proc/sys/kernel/tenv_hw_version");
        if (c.hw != nullptr) {
            ASSERT_TRUE(WriteFile("/proc/sys/kernel/tenv_hw_version", c.hw));
        }
        // Per the cases, a unique key starting "sdkdebug" or ending "_junior" gives 1 on its own.
        // Otherwise a model of at least six characters needs a hardware version whose text before
        // its last character ends in "-j".
        EXPECT_EQ(c.expected, TENVManUtilIsJunior());
    }
}

// ---- lookups -----------------------------------------------------------------

TEST_F(FlashTest, DeviceByNameIgnoresCaseInTheTableInUse)
{
    // Names match case-insensitively: "fis directory" finds "FIS directory" at /dev/mtd7 in the
    // 8-partition table.
    EXPECT_STREQ("/dev/mtd7", SzUPDTGetDeviceByName("fis directory"));
    EXPECT_STREQ("/dev/mtd6", SzUPDTGetDeviceByName("REDBOOT CONFIG"));
    EXPECT_STREQ("/dev/mtd3", SzUPDTGetDeviceByName("AllLib.tgz"));
    EXPECT_STREQ("/dev/mtd0", SzUPDTGetDeviceByName("RedBoot"));

    // On the junior table the directory moves to /dev/mtd5 and there is no tenvcfg, so that name
    // gets nullptr and a log line.
    memcpy(gMtdDevices, gMtdDevicesJunior, sizeof(gMtdDevicesJunior));
    EXPECT_STREQ("/dev/mtd5", SzUPDTGetDeviceByName("FIS directory"));
    EXPECT_STREQ("/dev/mtd3", SzUPDTGetDeviceByName("Vendor"));
    EXPECT_EQ(nullptr, SzUPDTGetDeviceByName("tenvcfg"));
    // A trailing blank is not trimmed, so "RedBoot " matches nothing.
    EXPECT_EQ(nullptr, SzUPDTGetDeviceByName("RedBoot "));
    EXPECT_EQ(nullptr, SzUPDTGetDeviceByName(nullptr));

    // With every row zeroed, any name gives nullptr.
    memset(gMtdDevices, 0, sizeof(gMtdDevices));  // a boot-device appliance has no table
    EXPECT_EQ(nullptr, SzUPDTGetDeviceByName("zImage"));

    std::string log = SyslogText();
    EXPECT_NE(std::string::npos, log.find("SzUPDTGetDeviceByName("));
    EXPECT_NE(std::string::npos, log.find("): unknown partition name [tenvcfg]"));
    EXPECT_NE(std::string::npos, log.find("): parameter error"));
}

TEST_F(FlashTest, IndexByNameIgnoresCaseAndTakesTheFirst)
{
    // The entry at index 2 repeats index 1's name in other case, so a result of 1 shows the first
    // match wins.
    std::string raw = Entry("RedBoot", 0, 0x40000, 0x1000) + Entry("zImage", 0x40000, 0x200000, 0x1000) +
                      Entry("ZIMAGE", 0x240000, 0x10000, 0x1000) + Entry("sixteen-chars-xy", 0, 0, 0);
    std::vector<FIS_DIR_ENTRY> dir(4);
    // Copying 1024 bytes into four entries relies on each FIS_DIR_ENTRY being 256 bytes, which the
    // 768 bytes for three entries below also show.
    memcpy(dir.data(), raw.data(), raw.size());  // names are bytes at the front either way

    EXPECT_EQ(1, GetIdxByName("zimage", dir.data(), 4));
    EXPECT_EQ(0, GetIdxByName("REDBOOT", dir.data(), 4));
    // The stored name fills all 16 bytes, so a full 16-character query still matches.
    EXPECT_EQ(3, GetIdxByName("SIXTEEN-CHARS-XY", dir.data(), 4));  // no NUL on the flash
    // A 15-character prefix of the stored name, or a 17-character query (next line), does not
    // match. The query length must equal the stored name's.
    EXPECT_EQ(-1, GetIdxByName("sixteen-chars-x", dir.data(), 4));
    EXPECT_EQ(-1, GetIdxByName("sixteen-chars-xyz", dir.data(), 4));
    // A count of 1 limits the search to entry 0, so "zImage" at index 1 is not seen.
    EXPECT_EQ(-1, GetIdxByName("zImage", dir.data(), 1));
    EXPECT_EQ(-1, GetIdxByName(nullptr, dir.data(), 4));
    EXPECT_EQ(-1, GetIdxByName("zImage", nullptr, 4));
    EXPECT_NE(std::string::npos, SyslogText().find("GetIdxByName("));
}

// ---- the FIS directory -------------------------------------------------------

TEST_F(FlashTest, DirectoryIsReadFieldByFieldUpToTheFirstErasedEntry)
{
    std::string e0 = Entry("RedBoot", 0x00000000, 0x00040000, 0x0002A000);
    std::string e1 = Entry("FIS directory", 0x12345678, 0x9ABCDEF0, 0x00020000);
    std::string e2 = Entry("sixteen-chars-xy", 0xFFFFFFFE, 0x00000001, 0x80000000);
    // The entry after the erased one must be ignored, so the count stays 3.
    ASSERT_TRUE(WriteFile("/tmp/fis", e0 + e1 + e2 + kEnd + Entry("after", 1, 2, 3)));

    int used = -1;
    // With no buffer and size 0 the call only counts: 3 entries give used = 3 * 256 = 768.
    EXPECT_EQ(3, TENVMTDGetPartitionInfo("/tmp/fis", nullptr, 0, &used));
    EXPECT_EQ(768, used);

    std::vector<FIS_DIR_ENTRY> dir(3);
    used = -1;
    // A buffer of exactly 768 bytes is enough for the three entries.
    ASSERT_EQ(3, TENVMTDGetPartitionInfo("/tmp/fis", dir.data(), 768, &used));
    EXPECT_EQ(768, used);
    EXPECT_EQ(0, strncmp("FIS directory", dir[1].name, 16));
    EXPECT_EQ(0x12345678u, dir[1].flash_base);
    EXPECT_EQ(0x12345678u ^ 0xA5A5A5A5u, dir[1].mem_base);
    EXPECT_EQ(0x9ABCDEF0u, dir[1].size);
    EXPECT_EQ(0x01020304u, dir[1].entry_point);
    EXPECT_EQ(0x00020000u, dir[1].data_length);
    // Values with the top bit set check that each field is decoded as an unsigned little-endian
    // word.
    EXPECT_EQ(0xFFFFFFFEu, dir[2].flash_base);
    EXPECT_EQ(0x80000000u, dir[2].data_length);
    // The bytes from offset 36 to 255 are copied unchanged, pattern included.
    EXPECT_EQ(0, memcmp(e2.data() + 36, dir[2].rest, sizeof dir[2].rest));
    EXPECT_EQ(0, memcmp(e2.data(), dir[2].name, 16));
}

TEST_F(FlashTest, DirectoryEdgeCases)
{
    struct Case {
        const char* what;
        std::string bytes;
        int bufEntries;  // -1: no buffer
        int bufSize;
        int expected;
        int expectedUsed;  // -1: not stored
        const char* message;
    } cases[] = {
        {"erased first entry", kEnd, -1, 0, 0, 0, nullptr},
        {"erased first entry, room for one", kEnd, 1, 256, 0, 0, nullptr},
        {"no erased entry before the end", Entry("a", 0, 1, 1) + Entry("b", 1, 1, 1), -1, 0, -1, -1,
         "): failed to read from /tmp/fis(errno = "},
        {"a partial entry at the end", Entry("a", 0, 1, 1) + std::string(100, '\xFF'), 2, 512, -1, -1,
         "): failed to read from /tmp/fis(errno = "},
        {"an empty device", "", -1, 0, -1, -1, "): failed to read from"},
        {"a buffer too small", Entry("a", 0, 1, 1) + Entry("b", 1, 1, 1) + kEnd, 1, 511, -1, -1,
         "): not enough memory"},
        {"a buffer of size 0", kEnd, 1, 0, -1, -1, "): parameter error"},
        {"a negative size", kEnd, -1, -1, -1, -1, "): parameter error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a reset appliance, so earlier log lines and files cannot satisfy
        // its checks.
        ResetAppliance();
        ASSERT_TRUE(WriteFile("/tmp/fis", c.bytes));
        // At least one entry is allocated, so data() is usable even where the case passes nullptr
        // instead.
        std::vector<FIS_DIR_ENTRY> buf(c.bufEntries > 0 ? c.bufEntries : 1);
        int used = -1;
        // Two entries need 512 bytes, so 511 gives "not enough memory". Size 0 with a buffer, or a
        // negative size, is a parameter error.
        EXPECT_EQ(c.expected,
                  TENVMTDGetPartitionInfo("/tmp/fis", c.bufEntries < 0 ? nullptr : buf.data(), c.bufSize, &used));
        // On every failure used keeps its -1, showing the call stores nothing then.
        EXPECT_EQ(c.expectedUsed, used);
        if (c.message != nullptr) {
            std::string log = SyslogText();
            EXPECT_NE(std::string::npos, log.find(std::string("TENVMTDGetPartitionInfo(")));
            EXPECT_NE(std::string::npos, log.find(c.message)) << log;
        }
    }
    int used = 0;
    EXPECT_EQ(-1, TENVMTDGetPartitionInfo(nullptr, nullptr, 0, &used));
    EXPECT_EQ(-1, TENVMTDGetPartitionInfo("/tmp/fis", nullptr, 0, nullptr));
    // The missing path produces the open failure logged with errno 2 (ENOENT).
    EXPECT_EQ(-1, TENVMTDGetPartitionInfo("/tmp/none", nullptr, 0, &used));
    EXPECT_NE(std::string::npos, SyslogText().find("): fail to open mtd device, errno = 2"));
}

// The profile's flash holds a directory with every partition of the device
// table, in the partitions' own places.
TEST_F(FlashTest, ApplianceDirectoryNamesEveryPartition)
{
    int used = 0;
    // This is the two-call pattern: count first with no buffer, then fill a buffer of the reported
    // byte size.
    int n = TENVMTDGetPartitionInfo("/dev/mtd7", nullptr, 0, &used);
    ASSERT_EQ(8, n);
    std::vector<FIS_DIR_ENTRY> dir(n);
    ASSERT_EQ(8, TENVMTDGetPartitionInfo("/dev/mtd7", dir.data(), used, &used));
    for (int i = 0; i < n; ++i) {
        // A 16-character name has no NUL, so its length is capped at 16.
        std::string name(dir[i].name, strnlen(dir[i].name, 16));
        SCOPED_TRACE(name);
        // Entry i names the partition of /dev/mtd i, the order the device table also uses.
        ASSERT_STREQ(("/dev/mtd" + std::to_string(i)).c_str(), SzUPDTGetDeviceByName(name.c_str()));
        qvxtest::FlashWindow w = FlashChip::Window(i);
        EXPECT_EQ(w.start, dir[i].flash_base);
        EXPECT_EQ(w.size, dir[i].size);
        EXPECT_LE(dir[i].data_length, dir[i].size);
    }
    EXPECT_EQ(7, GetIdxByName("FIS Directory", dir.data(), n));
}

// ---- requests through the device ---------------------------------------------

TEST_F(FlashTest, DeviceInfoGivesSizeAndEraseBlock)
{
    unsigned char info[40];
    // The 0xAA fill makes a byte that was never cleared stand out.
    memset(info, 0xAA, sizeof info);
    ASSERT_EQ(0, TENVMTDGetDeviceInfo("/dev/mtd2", info, sizeof info));
    EXPECT_EQ(FlashChip::Window(2).size, qvx::flash::MtdInfoSize(info));
    EXPECT_EQ(0x10000u, qvx::flash::MtdInfoEraseSize(info));
    // Byte 36 lies beyond the fields read here; its zero shows that the call clears the whole
    // buffer.
    EXPECT_EQ(0, info[36]) << "the whole buffer is cleared first";

    // 31 bytes are refused while 32 are accepted below, where only the injected ioctl fault fails
    // the call.
    EXPECT_EQ(-1, TENVMTDGetDeviceInfo("/dev/mtd2", info, 31));
    EXPECT_EQ(-1, TENVMTDGetDeviceInfo(nullptr, info, 32));
    // /dev/mtd9 does not exist, which gives the open failure logged with errno 2.
    EXPECT_EQ(-1, TENVMTDGetDeviceInfo("/dev/mtd9", info, 32));
    KDouble::AddRule("fail call=ioctl path=/dev/mtd2 req=MEMGETINFO errno=EIO");
    EXPECT_EQ(-1, TENVMTDGetDeviceInfo("/dev/mtd2", info, 32));
    std::string log = SyslogText();
    EXPECT_NE(std::string::npos, log.find("TENVMTDGetDeviceInfo("));
    EXPECT_NE(std::string::npos, log.find("): fail to open mtd device, errno = 2"));
    EXPECT_NE(std::string::npos, log.find("): fail to get mtd size, errno = 5"));
}

// Erase needs the partition unlocked; afterwards it reads 0xFF and nothing
// outside it changed. Lock closes it again.
TEST_F(FlashTest, EraseLockAndUnlockTheWholeDevice)
{
    const qvxtest::FlashWindow w = FlashChip::Window(1);
    const std::string before = FlashChip::Image();

    // Without an unlock the erase is refused with errno 30 (EROFS), and the flash image stays as
    // it was.
    EXPECT_EQ(-1, TENVMTDErasePartition("/dev/mtd1"));
    // Like every line of the updater, it starts with its source file and line.
    EXPECT_TRUE(std::regex_search(
        SyslogText(), std::regex(R"(: mtd_device\.cpp:\d+ Could not erase MTD device: /dev/mtd1, errno = 30)")))
        << SyslogText();
    EXPECT_EQ(before, FlashChip::Image());

    ASSERT_EQ(0, TENVMTDUnlockPartition("/dev/mtd1"));
    // The unlock covers exactly the window: its first and last bytes become unlocked while the
    // byte just past it stays locked.
    EXPECT_FALSE(FlashChip::Locked(w.start));
    EXPECT_FALSE(FlashChip::Locked(w.start + w.size - 1));
    EXPECT_TRUE(FlashChip::Locked(w.start + w.size));
    ASSERT_EQ(0, TENVMTDErasePartition("/dev/mtd1"));

    EXPECT_EQ(std::string(w.size, '\xFF'), ReadFile("/dev/mtd1"));
    std::string expected = before;
    // Only the window turns to 0xFF; every byte outside it must equal the image before.
    expected.replace(w.start, w.size, std::string(w.size, '\xFF'));
    EXPECT_EQ(expected, FlashChip::Image());

    ASSERT_EQ(0, TENVMTDILock("/dev/mtd1", 1));
    EXPECT_TRUE(FlashChip::Locked(w.start));
    EXPECT_EQ(-1, TENVMTDErasePartition("/dev/mtd1"));

    // Each request covers the whole device, after asking for its size.
    auto erase = KDouble::Records("ioctl", "MEMERASE");
    // The three erases are the refused first one, the successful one and the refusal after the
    // lock. The middle one spans start 0 and the window's length with an 8-byte argument.
    ASSERT_EQ(3u, erase.size());
    EXPECT_EQ("0", erase[1].Key("start"));
    EXPECT_EQ(std::to_string(w.size), erase[1].Key("len"));
    EXPECT_EQ(8, erase[1].in);
    EXPECT_EQ(0, erase[1].result);
    EXPECT_EQ(EROFS, erase[2].err);
    auto lock = KDouble::Records("ioctl", "MEMLOCK");
    ASSERT_EQ(1u, lock.size());
    EXPECT_EQ(std::to_string(w.size), lock[0].Key("len"));
    EXPECT_EQ(1u, KDouble::Records("ioctl", "MEMUNLOCK").size());
    // There is one size query per request: erase, unlock, erase, lock, erase, giving five.
    EXPECT_EQ(5u, KDouble::Records("ioctl", "MEMGETINFO").size());
}

TEST_F(FlashTest, DeviceRequestFailuresAreReported)
{
    struct Case {
        const char* rule;
        std::function<int()> call;
        const char* message;
    } cases[] = {
        {"fail call=ioctl req=MEMUNLOCK errno=EIO", [] { return TENVMTDUnlockPartition("/dev/mtd3"); },
         "Could not lock/unlock MTD device: /dev/mtd3, errno = 5"},
        {"fail call=ioctl req=MEMGETINFO errno=EIO", [] { return TENVMTDErasePartition("/dev/mtd3"); },
         "TENVMTDErasePartition("},
        {"fail call=ioctl req=MEMGETINFO errno=EIO", [] { return TENVMTDILock("/dev/mtd3", 1); },
         "): Could not get MTD device info for /dev/mtd3, errno = 5"},
        {"fail call=ioctl req=PARTITION errno=EINVAL",
         [] { return TENVMTDModifyPartitionSize("/dev/mtd3", 0x540000, 0x200000); },
         "Failed to set the mtd info of /dev/mtd3 by ioctl, errno = 22"},
        {
            "",
            [] { return TENVMTDErasePartition("/dev/mtd9"); },
            "TENVMTDErasePartition(",
        },
        {"", [] { return TENVMTDModifyPartitionSize("/dev/mtd9", 0, 0x10000); }, "TENVMTDModifyPartitionSize("},
        {"", [] { return TENVMTDModifyPartitionSize(nullptr, 0, 0x10000); }, "): parameter error"},
        {"", [] { return TENVMTDModifyFISEntry(nullptr, nullptr); }, "TENVMTDModifyFISEntry("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ResetAppliance();
        KDouble::Clear();
        // An empty rule means the case fails with no fault injected, for example on a missing
        // device or a null argument.
        if (*c.rule != '\0') {
            KDouble::AddRule(c.rule);
        }
        // Every case returns -1, and the log must hold its own message.
        EXPECT_EQ(-1, c.call());
        EXPECT_NE(std::string::npos, SyslogText().find(c.message)) << SyslogText();
    }
}

// Growing a partition into its neighbour shows the neighbour's bytes in the
// device, as the flash holds them; the FIS request then records the new
// place in the directory entry of that name and nowhere else.
TEST_F(FlashTest, PartitionRequestMovesTheWindowAndFisRequestRewritesTheEntry)
{
    const std::string image = FlashChip::Image();
    const std::string dirBefore = ReadFile("/dev/mtd7");
    const qvxtest::FlashWindow w1 = FlashChip::Window(1), w2 = FlashChip::Window(2);
    // The partition grows by one erase block past its end, into the next partition's first block.
    const uint32_t start = w1.start, size = w1.size + FlashChip::EraseSize();

    ASSERT_EQ(0, TENVMTDModifyPartitionSize("/dev/mtd1", start, size));
    // /dev/mtd1 now reads the flash's bytes over its new length, while /dev/mtd2's window reads as
    // it did before.
    EXPECT_EQ(image.substr(start, size), ReadFile("/dev/mtd1"));
    EXPECT_EQ(image.substr(w2.start, w2.size), ReadFile("/dev/mtd2"));
    auto part = KDouble::Records("ioctl", "PARTITION");
    ASSERT_EQ(1u, part.size());
    EXPECT_EQ(std::to_string(start), part[0].Key("start"));
    EXPECT_EQ(std::to_string(size), part[0].Key("size"));
    EXPECT_EQ(8, part[0].in);

    FIS_ENTRY_UPDATE upd{};
    // "ZIMAGE" finds the "zImage" entry at index 1, so the FIS request matches names
    // case-insensitively.
    strcpy(upd.name, "ZIMAGE");
    upd.flash_base = start;
    upd.size = size;
    upd.data_length = 0x20F001;
    ASSERT_EQ(0, TENVMTDModifyFISEntry("/dev/mtd7", &upd));

    std::string expected = dirBefore;
    // Entry 1 begins at byte 256. Only flash_base (+16), size (+24) and data_length (+32) change,
    // and mem_base and entry_point keep their bytes.
    PutLe32(expected, 256 + 16, start);
    PutLe32(expected, 256 + 24, size);
    PutLe32(expected, 256 + 32, 0x20F001);
    EXPECT_EQ(expected, ReadFile("/dev/mtd7"));
    auto fis = KDouble::Records("ioctl", "FIS");
    ASSERT_EQ(1u, fis.size());
    // The FIS request carries a 28-byte argument.
    EXPECT_EQ(28, fis[0].in);
    EXPECT_EQ("ZIMAGE", fis[0].Key("name"));
    EXPECT_EQ(std::to_string(0x20F001), fis[0].Key("datalen"));

    strcpy(upd.name, "nosuch");
    errno = 0;
    // An unknown name fails with ENOENT, and the directory bytes stay exactly as after the earlier
    // update.
    EXPECT_EQ(-1, TENVMTDModifyFISEntry("/dev/mtd7", &upd));
    EXPECT_NE(std::string::npos,
              SyslogText().find("TENVMTDModifyFISEntry: Failed to set the mtd info of /dev/mtd7 by ioctl, errno = 2"));
    EXPECT_EQ(expected, ReadFile("/dev/mtd7"));
}

// The kernel gets at most 15 name characters, the rest of the field zeroed.
TEST_F(FlashTest, FisRequestSendsAtMostFifteenNameCharacters)
{
    FIS_ENTRY_UPDATE upd{};
    // The full 16-byte name leaves no room for a NUL, so only the first 15 characters reach the
    // request.
    memcpy(upd.name, "RedBoot config!!", 16);  // 16 bytes, no NUL
    upd.flash_base = 0xFE0000;
    upd.size = 0x10000;
    upd.data_length = 0x800;
    EXPECT_EQ(-1, TENVMTDModifyFISEntry("/dev/mtd7", &upd));
    auto fis = KDouble::Records("ioctl", "FIS");
    ASSERT_EQ(1u, fis.size());
    EXPECT_EQ("RedBoot config!", fis[0].Key("name"));
    // No entry has the 15-character name, so the request is answered with ENOENT.
    EXPECT_EQ(ENOENT, fis[0].err);
}

}  // namespace
