// The simulated flash chip (sim/flash.md): the profile's layout, the MTD
// requests, NOR writes and locks, files changed behind the double's back,
// overlapping windows, child programs, and injected faults.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "appliance.h"
#include "flash.h"
#include "kdouble.h"

namespace {

using qvxtest::FlashChip;
using qvxtest::FlashWindow;
using qvxtest::GetLe32;
using qvxtest::KDouble;

constexpr unsigned long kMemGetInfo = 0x80204D01UL;
constexpr unsigned long kMemErase = 0x40084D02UL;
constexpr unsigned long kMemLock = 0x40084D05UL;
constexpr unsigned long kMemUnlock = 0x40084D06UL;
constexpr unsigned long kPartition = 0x40084D16UL;
constexpr unsigned long kFis = 0x401C4D17UL;

void PutLe32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

// One request with a (start, length) argument; errno of a failure, else 0.
int Request(const std::string& dev, unsigned long req, uint32_t a, uint32_t b)
{
    int fd = open(dev.c_str(), O_RDWR);
    if (fd < 0) {
        return errno;
    }
    unsigned char arg[8];
    PutLe32(arg, a);
    PutLe32(arg + 4, b);
    int r = ioctl(fd, req, arg);
    int err = errno;
    close(fd);
    return r == 0 ? 0 : err;
}

int Fis(const std::string& name, uint32_t base, uint32_t size, uint32_t dataLen, const std::string& dev)
{
    int fd = open(dev.c_str(), O_RDWR);
    unsigned char arg[28] = {};
    memcpy(arg, name.data(), std::min<size_t>(name.size(), 16));
    PutLe32(arg + 16, base);
    PutLe32(arg + 20, size);
    PutLe32(arg + 24, dataLen);
    int r = ioctl(fd, kFis, arg);
    int err = errno;
    close(fd);
    return r == 0 ? 0 : err;
}

// pwrite through the double; the count written, or -errno.
long Pwrite(const std::string& dev, const std::string& bytes, off_t at)
{
    int fd = open(dev.c_str(), O_WRONLY);
    ssize_t n = pwrite(fd, bytes.data(), bytes.size(), at);
    long r = n < 0 ? -errno : n;
    close(fd);
    return r;
}

class FlashChipTest : public qvxtest::ApplianceTest {
protected:
    void SetUp() override
    {
        qvxtest::ApplianceTest::SetUp();
        if (Profile() == "bootdev") {
            GTEST_SKIP() << "a boot-device appliance has no MTD flash";
        }
        KDouble::Clear();
        parts_ = Profile() == "flash6" ? 6 : 8;
        eb_ = FlashChip::EraseSize();
    }
    static std::string Dev(int n) { return "/dev/mtd" + std::to_string(n); }
    int parts_ = 0;
    uint32_t eb_ = 0;
};

// A RedBoot directory names every partition at its window, each partition
// holds an image of its data length followed by erased bytes, the files
// show exactly their windows, and every erase block starts locked.
TEST_F(FlashChipTest, FreshFlashHoldsTheDirectoryAndImages)
{
    const std::string image = FlashChip::Image();
    const std::string dir = ReadFile(Dev(parts_ - 1));
    ASSERT_EQ(image.size(), FlashChip::Size());
    for (int i = 0; i < parts_; ++i) {
        SCOPED_TRACE(Dev(i));
        const FlashWindow w = FlashChip::Window(i);
        const std::string e = dir.substr(256 * i, 256);
        const std::string name(e.c_str());
        EXPECT_EQ(w.start, GetLe32(e, 16));
        EXPECT_EQ(w.size, GetLe32(e, 24));
        const uint32_t dataLen = GetLe32(e, 32);
        ASSERT_LE(dataLen, w.size);
        const std::string file = ReadFile(Dev(i));
        EXPECT_EQ(image.substr(w.start, w.size), file);
        if (i < parts_ - 1) {
            EXPECT_EQ(0u, file.find("QVX sim " + name + " image\n"));
            EXPECT_NE('\xFF', file[dataLen - 1]);
            EXPECT_EQ(std::string(w.size - dataLen, '\xFF'), file.substr(dataLen));
        }
        EXPECT_TRUE(FlashChip::Locked(w.start));
        EXPECT_TRUE(FlashChip::Locked(w.start + w.size - 1));
    }
    EXPECT_EQ("FIS Directory", std::string(dir.c_str() + 256 * (parts_ - 1)));
    EXPECT_EQ('\xFF', dir[256 * parts_]);

    int fd = open("/dev/mtd2", O_RDONLY);
    unsigned char info[32];
    ASSERT_EQ(0, ioctl(fd, kMemGetInfo, info));
    close(fd);
    const std::string got(reinterpret_cast<char*>(info), 32);
    EXPECT_EQ(FlashChip::Window(2).size, GetLe32(got, 8));
    EXPECT_EQ(eb_, GetLe32(got, 12));
    auto rec = KDouble::Records("ioctl", "MEMGETINFO");
    ASSERT_EQ(1u, rec.size());
    EXPECT_EQ(32, rec[0].out);
}

// A write programs NOR flash: only unlocked blocks, only clearing bits, only
// inside the window.
TEST_F(FlashChipTest, WritesProgramNorFlash)
{
    const FlashWindow w = FlashChip::Window(1);
    const std::string before = ReadFile(Dev(1));

    EXPECT_EQ(-EROFS, Pwrite(Dev(1), "abc", 0));
    EXPECT_EQ(before, ReadFile(Dev(1)));

    ASSERT_EQ(0, Request(Dev(1), kMemUnlock, 0, eb_));
    EXPECT_TRUE(FlashChip::Locked(w.start + eb_));
    EXPECT_EQ(EROFS, Request(Dev(1), kMemErase, 0, 2 * eb_));
    ASSERT_EQ(0, Request(Dev(1), kMemErase, 0, eb_));
    EXPECT_EQ(1, Pwrite(Dev(1), "\x3C", 5));
    EXPECT_EQ(1, Pwrite(Dev(1), "\xC7", 5));
    EXPECT_EQ(1, Pwrite(Dev(1), "\x5A", 6));
    EXPECT_EQ(-EROFS, Pwrite(Dev(1), std::string(1, '\0'), eb_));

    std::string expected = before;
    expected.replace(0, eb_, std::string(eb_, '\xFF'));
    expected[5] = '\x04';
    expected[6] = '\x5A';
    EXPECT_EQ(expected, ReadFile(Dev(1)));

    // The end of the window: a write across it is cut, one past it fails.
    ASSERT_EQ(0, Request(Dev(1), kMemUnlock, 0, w.size));
    ASSERT_EQ(0, Request(Dev(1), kMemErase, w.size - eb_, eb_));
    EXPECT_EQ(2, Pwrite(Dev(1), "wxyz", w.size - 2));
    EXPECT_EQ(-ENOSPC, Pwrite(Dev(1), "z", w.size));
    EXPECT_EQ("wx", ReadFile(Dev(1)).substr(w.size - 2));
    EXPECT_EQ(w.size, ReadFile(Dev(1)).size());

    // write() advances the offset as on a device.
    int fd = open(Dev(1).c_str(), O_WRONLY);
    ASSERT_EQ(4, lseek(fd, 4, SEEK_SET));
    ASSERT_EQ(1, write(fd, "\x01", 1));
    ASSERT_EQ(2, write(fd, "\x0F\x0F", 2));
    close(fd);
    EXPECT_EQ(std::string("\x01\x04\x0A", 3), ReadFile(Dev(1)).substr(4, 3));

    auto writes = KDouble::Records("write", "write");
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(EROFS, writes[0].err);
    EXPECT_EQ(3, writes[0].in);
    EXPECT_EQ("5", writes[1].Key("pos"));
    EXPECT_EQ(1, writes[1].result);
}

// Out-of-range requests fail as the kernel would and change nothing.
TEST_F(FlashChipTest, RequestsAreChecked)
{
    const FlashWindow w = FlashChip::Window(1);
    const std::string image = FlashChip::Image();
    ASSERT_EQ(0, Request(Dev(1), kMemUnlock, 0, w.size));
    struct Case {
        unsigned long req;
        uint32_t a, b;
        int err;
    } cases[] = {
        {kMemErase, 1, eb_, EINVAL},
        {kMemErase, 0, eb_ + 1, EINVAL},
        {kMemErase, w.size, eb_, EINVAL},
        {kMemLock, 0, w.size + 1, EINVAL},
        {kPartition, w.start, 0, EINVAL},
        {kPartition, w.start + 1, eb_, EINVAL},
        {kPartition, w.start, eb_ + 4, EINVAL},
        {kPartition, FlashChip::Size() - eb_, 2 * eb_, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.req) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(c.err, Request(Dev(1), c.req, c.a, c.b));
    }
    EXPECT_EQ(ENOENT, Fis("zImage2", 0, eb_, 1, Dev(parts_ - 1)));
    EXPECT_EQ(ENOENT, Fis("", 0, eb_, 1, Dev(parts_ - 1)));
    EXPECT_EQ(image, FlashChip::Image());
    EXPECT_EQ(w.start, FlashChip::Window(1).start);
    EXPECT_EQ(w.size, FlashChip::Window(1).size);
}

// Windows that overlap after a partition request share their bytes: what is
// erased or written through one shows in the other, and a file changed by a
// program the double does not see (stdio) is folded in, even when cut short.
TEST_F(FlashChipTest, OverlappingWindowsAndFilesChangedBehindTheDouble)
{
    const FlashWindow w1 = FlashChip::Window(1), w2 = FlashChip::Window(2);
    ASSERT_EQ(w1.start + w1.size, w2.start);

    FILE* fp = fopen(Dev(2).c_str(), "r+");
    ASSERT_NE(nullptr, fp);
    fseek(fp, 100, SEEK_SET);
    fputs("behind", fp);
    fclose(fp);
    std::string image = FlashChip::Image();
    EXPECT_EQ("behind", image.substr(w2.start + 100, 6));

    ASSERT_EQ(0, Request(Dev(1), kPartition, w1.start, w1.size + 2 * eb_));
    std::string mtd1 = ReadFile(Dev(1));
    ASSERT_EQ(w1.size + 2 * eb_, mtd1.size());
    EXPECT_EQ(image.substr(w1.start, w1.size + 2 * eb_), mtd1);
    EXPECT_EQ("behind", mtd1.substr(w1.size + 100, 6));

    ASSERT_EQ(0, Request(Dev(1), kMemUnlock, w1.size, eb_));
    ASSERT_EQ(0, Request(Dev(1), kMemErase, w1.size, eb_));
    EXPECT_EQ(std::string(eb_, '\xFF'), ReadFile(Dev(2)).substr(0, eb_));
    EXPECT_EQ(4, Pwrite(Dev(1), "from", w1.size + 8));
    EXPECT_EQ("from", ReadFile(Dev(2)).substr(8, 4));

    // A writer that truncates: the bytes it wrote land, the rest stays.
    fp = fopen(Dev(2).c_str(), "w");
    ASSERT_NE(nullptr, fp);
    fputs("short", fp);
    fclose(fp);
    const std::string full = ReadFile(Dev(2));
    ASSERT_EQ(w2.size, full.size());
    EXPECT_EQ("short", full.substr(0, 5));
    EXPECT_EQ("from", full.substr(8, 4));
    EXPECT_EQ(image.substr(w2.start + eb_, w2.size - eb_), full.substr(eb_));
    EXPECT_EQ("short", ReadFile(Dev(1)).substr(w1.size, 5));
}

// dd reads and writes the devices as files: a backup copies the window, and
// writing it back after an erase (dd truncates its output) leaves the window
// whole.
TEST_F(FlashChipTest, ChildProgramsUseTheDevices)
{
    const FlashWindow w = FlashChip::Window(3);
    const std::string before = ReadFile(Dev(3));
    KDouble::ClearRecords();
    auto r = Run({"/bin/dd", "if=" + Dev(3), "of=/tmp/mtd_backup", "bs=16384"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(before, ReadFile("/tmp/mtd_backup"));
    long readBytes = 0;
    for (const auto& rec : KDouble::Records("read", "read")) {
        EXPECT_EQ(Dev(3), rec.path);
        readBytes += rec.out;
    }
    EXPECT_EQ(long(w.size), readBytes);

    ASSERT_TRUE(WriteFile("/tmp/small", "new image"));
    r = Run({"/bin/dd", "if=/tmp/small", "of=" + Dev(3), "bs=131072"});
    EXPECT_NE(0, r.exitCode) << "a locked partition takes no write";
    ASSERT_EQ(0, Request(Dev(3), kMemUnlock, 0, w.size));
    ASSERT_EQ(0, Request(Dev(3), kMemErase, 0, w.size));
    r = Run({"/bin/dd", "if=/tmp/small", "of=" + Dev(3), "bs=131072"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    std::string expected = "new image" + std::string(w.size - 9, '\xFF');
    EXPECT_EQ(expected, ReadFile(Dev(3)));
    EXPECT_EQ(expected, FlashChip::Image().substr(w.start, w.size));

    r = Run({"/bin/dd", "if=/tmp/mtd_backup", "of=" + Dev(3), "bs=131072"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(before, ReadFile(Dev(3))) << "written over unerased flash, bits only clear";
    ASSERT_EQ(0, Request(Dev(3), kMemErase, 0, w.size));
    r = Run({"/bin/dd", "if=/tmp/mtd_backup", "of=" + Dev(3), "bs=131072"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(before, ReadFile(Dev(3)));
}

// Faults by device, request and attempt: the N-th request fails, a byte
// reads back flipped on chosen passes over it.
TEST_F(FlashChipTest, InjectedFaults)
{
    const FlashWindow w = FlashChip::Window(1);
    KDouble::SetRules({"fail call=ioctl path=/dev/mtd1 req=MEMERASE at=2 errno=EIO",
                       "fail call=write path=/dev/mtd1 at=2 errno=EIO", "fail call=ioctl req=PARTITION path=/dev/mtd2",
                       "fail call=ioctl req=FIS name=zImage errno=EBUSY", "flip path=/dev/mtd1 offset=0x2100 at=2"});
    ASSERT_EQ(0, Request(Dev(1), kMemUnlock, 0, w.size));
    EXPECT_EQ(0, Request(Dev(1), kMemErase, 0, eb_));
    EXPECT_EQ(EIO, Request(Dev(1), kMemErase, 0, eb_));
    EXPECT_EQ(0, Request(Dev(1), kMemErase, 0, eb_));
    EXPECT_EQ(0, Request(Dev(0), kMemUnlock, 0, eb_));
    EXPECT_EQ(0, Request(Dev(0), kMemErase, 0, eb_));

    EXPECT_EQ(1, Pwrite(Dev(1), "a", 0));
    EXPECT_EQ(-EIO, Pwrite(Dev(1), "b", 1));
    EXPECT_EQ(1, Pwrite(Dev(1), "c", 2));

    EXPECT_EQ(EIO, Request(Dev(2), kPartition, w.start, w.size));
    EXPECT_EQ(0, Request(Dev(1), kPartition, w.start, w.size));
    EXPECT_EQ(EBUSY, Fis("zImage", w.start, w.size, 1, Dev(parts_ - 1)));
    EXPECT_EQ(0, Fis("rd.gz", FlashChip::Window(2).start, FlashChip::Window(2).size, 1, Dev(parts_ - 1)));

    // Passes over offset 0x2100 in 8192-byte reads: only the second is flipped;
    // reads that miss the offset do not count.
    const std::string truth = FlashChip::Image().substr(w.start, 0x4000);
    int fd = open(Dev(1).c_str(), O_RDONLY);
    char buf[8192];
    std::vector<unsigned char> seen;
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_EQ(8192, pread(fd, buf, sizeof buf, 0));
        ASSERT_EQ(8192, pread(fd, buf, sizeof buf, 0x2000));
        seen.push_back(uint8_t(buf[0x100]));
        EXPECT_EQ(truth.substr(0x2000, 0x100), std::string(buf, 0x100));
    }
    close(fd);
    const uint8_t good = uint8_t(truth[0x2100]);
    EXPECT_EQ((std::vector<unsigned char>{good, uint8_t(good ^ 0xFF), good}), seen);
    EXPECT_EQ(truth, FlashChip::Image().substr(w.start, 0x4000)) << "the flash itself is intact";
    auto reads = KDouble::Records("read", "read");
    ASSERT_EQ(6u, reads.size());
    EXPECT_EQ("8448", reads[3].Key("flip"));
    EXPECT_EQ(8192, reads[3].out);
}

}  // namespace
