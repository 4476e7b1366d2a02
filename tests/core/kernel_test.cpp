// The appliance kernel's own calls, answered by the sim's kernel double.
#include "appliance.h"
#include "core/kernel.h"
#include "kdouble.h"
#include "qvx/tenv_stat.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using qvxtest::KDouble;

// Reads four bytes at off as a little-endian value, so the bytes 08 07 06 05 give 0x05060708
// whatever the host's byte order.
uint32_t At32(const TENVSTAT& st, unsigned off)
{
    const unsigned char* p = st.bytes + off;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Joins the low word at off with the high word at off + 4, which is how the record holds its
// 64-bit fields.
uint64_t At64(const TENVSTAT& st, unsigned off)
{
    return At32(st, off) | static_cast<uint64_t>(At32(st, off + 4)) << 32;
}

// Fixture that adds a ten-byte file and a relative link to it on top of the appliance set-up.
class KernelTest : public qvxtest::ApplianceTest {
protected:
    void SetUp() override
    {
        qvxtest::ApplianceTest::SetUp();
        // Clearing the double before any call keeps the records a test counts limited to that
        // test's own calls.
        KDouble::Clear();
        WriteFile("/tmp/kd/Dir/File.TXT", "0123456789");
        // The link target is relative, so it resolves against /tmp/kd and reaches the file written
        // above.
        ASSERT_EQ(0, symlink("Dir/File.TXT", "/tmp/kd/Link"));
    }
};

// The fields sit at the appliance's offsets, little-endian, and the bytes
// between them are left alone.
TEST(TenvStatRecord, FieldsAtTheirOffsets)
{
    // Every field gets its own byte pattern, so a field written at the wrong offset or width shows
    // up as a wrong value.
    TENVSTAT_FIELDS f{};
    f.st_dev = 0x0102030405060708ULL;
    f.st_ino32 = 0x11121314;
    f.st_mode = 0x21222324;
    f.st_nlink = 0x31323334;
    f.st_uid = 0x41424344;
    f.st_gid = 0x51525354;
    f.st_rdev = 0x6162636465666768ULL;
    f.st_size = 0x7172737475767778LL;
    f.st_blksize = 0x81828384;
    f.st_blocks = 0x9192939495969798ULL;
    f.st_atim = {0x0a0b0c0d, 0x1a1b1c1d};
    f.st_mtim = {0x2a2b2c2d, 0x3a3b3c3d};
    f.st_ctim = {0x4a4b4c4d, 0x5a5b5c5d};
    f.st_ino = 0xa1a2a3a4a5a6a7a8ULL;
    // A creation time of -1 seconds checks that a negative value is stored as the 32-bit word
    // 0xffffffff at offset 104 and comes back signed.
    f.st_crtim = {-1, 0x6a6b6c6d};
    f.st_attr = 0x4;

    TENVSTAT st;
    // Filling with 0xEE marks the bytes the encoder must not write; any gap byte that changes
    // shows a field spilling over.
    memset(st.bytes, 0xEE, sizeof st.bytes);
    qvx::kernel::StatEncode(&f, &st);

    // Each row gives an offset, a width of 32 or 64 bits and the expected value; 64-bit fields are
    // read as two words.
    struct {
        unsigned off;
        int width;
        uint64_t want;
    } const fields[] = {
        {0, 64, 0x0102030405060708ULL},
        {12, 32, 0x11121314},
        {16, 32, 0x21222324},
        {20, 32, 0x31323334},
        {24, 32, 0x41424344},
        {28, 32, 0x51525354},
        {32, 64, 0x6162636465666768ULL},
        {48, 64, 0x7172737475767778ULL},
        {56, 32, 0x81828384},
        {64, 64, 0x9192939495969798ULL},
        {72, 32, 0x0a0b0c0d},
        {76, 32, 0x1a1b1c1d},
        {80, 32, 0x2a2b2c2d},
        {84, 32, 0x3a3b3c3d},
        {88, 32, 0x4a4b4c4d},
        {92, 32, 0x5a5b5c5d},
        {96, 64, 0xa1a2a3a4a5a6a7a8ULL},
        {104, 32, 0xffffffff},
        {108, 32, 0x6a6b6c6d},
        {116, 32, 4},
    };
    for (const auto& c : fields) {
        EXPECT_EQ(c.want, c.width == 64 ? At64(st, c.off) : At32(st, c.off)) << "offset " << c.off;
    }
    // Byte 3 of the device 0x0102030405060708 is its fourth-lowest byte, 0x05, only in a
    // little-endian layout.
    EXPECT_EQ(0x05u, st.bytes[3]) << "little-endian";
    // These are the first and last bytes of each gap: 8-11 after the device, 40-47 after rdev,
    // 60-63 after blksize, 112-115 after the creation time, and 120-127 after the attribute word
    // up to the end of the 128 bytes.
    for (unsigned gap : {8u, 9u, 10u, 11u, 40u, 47u, 60u, 63u, 112u, 115u, 120u, 127u}) {
        EXPECT_EQ(0xEE, st.bytes[gap]) << "byte " << gap;
    }

    // Decoding gives back every field: encoding the result again gives the same bytes.
    TENVSTAT_FIELDS back;
    qvx::kernel::StatDecode(&st, &back);
    // The 32-bit word 0xffffffff must decode to -1, so decoding sign-extends the creation seconds.
    EXPECT_EQ(-1, back.st_crtim.tv_sec);
    EXPECT_EQ(0x7172737475767778LL, back.st_size);
    TENVSTAT again;
    memset(again.bytes, 0xEE, sizeof again.bytes);
    qvx::kernel::StatEncode(&back, &again);
    // Both records start as 0xEE, so equal bytes mean decoding lost no field that encoding writes.
    EXPECT_EQ(0, memcmp(st.bytes, again.bytes, sizeof st.bytes));
}

// 419 follows the link, 421 stays on it, 420 reads a descriptor: each fills
// the record from the file as the host sees it.
TEST_F(KernelTest, ExtendedStatFillsTheRecord)
{
    struct stat file, link;
    // The host's own view of the file and of the link is what the records are checked against.
    ASSERT_EQ(0, stat("/tmp/kd/Dir/File.TXT", &file));
    ASSERT_EQ(0, lstat("/tmp/kd/Link", &link));

    TENVSTAT st{};
    // The path is the link, yet the record must show the file's inode, mode and times, since this
    // call follows the link.
    ASSERT_EQ(0, TENVStat("/tmp/kd/Link", 0x1, &st));
    EXPECT_EQ(file.st_ino, At64(st, 96));
    // Offset 12 holds the low 32 bits of the inode that offset 96 holds whole.
    EXPECT_EQ(static_cast<uint32_t>(file.st_ino), At32(st, 12));
    EXPECT_EQ(file.st_mode, At32(st, 16));
    // The file has one link and ten bytes, from "0123456789".
    EXPECT_EQ(1u, At32(st, 20));
    EXPECT_EQ(10u, At64(st, 48));
    EXPECT_EQ(static_cast<uint32_t>(file.st_mtim.tv_sec), At32(st, 80));
    EXPECT_EQ(static_cast<uint32_t>(file.st_mtim.tv_nsec), At32(st, 84));
    EXPECT_EQ(file.st_dev, At64(st, 0));
    // With no attr rule installed, the attribute word stays 0.
    EXPECT_EQ(0u, At32(st, 116));

    TENVSTAT lst{};
    ASSERT_EQ(0, TENVLStat("/tmp/kd/Link", 0x3, &lst));
    // This call stays on the link, so the mode must be a link's and the inode the link's own.
    EXPECT_TRUE(S_ISLNK(At32(lst, 16)));
    EXPECT_EQ(link.st_ino, At64(lst, 96));

    int fd = open("/tmp/kd/Dir/File.TXT", O_RDONLY);
    ASSERT_GE(fd, 0);
    TENVSTAT fst{};
    EXPECT_EQ(0, TENVFStat(fd, 0x9, &fst));
    close(fd);
    EXPECT_EQ(file.st_ino, At64(fst, 96));

    errno = 0;
    TENVSTAT none{};
    // A missing path fails with -1 and ENOENT and is still recorded as a call.
    EXPECT_EQ(-1, TENVStat("/tmp/kd/missing", 0x1, &none));
    EXPECT_EQ(ENOENT, errno);

    // Four calls are recorded in the order they were made: stat, lstat, fstat and the failed stat.
    auto rec = KDouble::Records("syscall");
    ASSERT_EQ(4u, rec.size());
    EXPECT_EQ("419", rec[0].request);
    EXPECT_EQ("/tmp/kd/Link", rec[0].path);
    // The first call records 128 bytes written back, the whole record.
    EXPECT_EQ(128, rec[0].out);
    EXPECT_EQ("421", rec[1].request);
    EXPECT_EQ("420", rec[2].request);
    // The descriptor call is recorded with the path its descriptor refers to.
    EXPECT_EQ("/tmp/kd/Dir/File.TXT", rec[2].path);
    EXPECT_EQ(-1, rec[3].result);
    EXPECT_EQ(ENOENT, rec[3].err);
}

// A creation time set through 402 is what every later extended stat reports,
// in any process, also after a rename.
TEST_F(KernelTest, CreationTimeIsKept)
{
    const TENVTIMESPEC crtime{1234567890, 987654321};
    // The time is set through the link, so it belongs to the file the link points at.
    ASSERT_EQ(0, TENVUtime("/tmp/kd/Link", &crtime));
    // Renaming checks that the time follows the file, not its name.
    ASSERT_EQ(0, rename("/tmp/kd/Dir/File.TXT", "/tmp/kd/Dir/Moved"));

    // A forked child reads the time through a path and through a descriptor. It exits 1 if a call
    // fails, and 2 if the seconds or nanoseconds at offsets 104 and 108 are wrong or the two
    // records differ anywhere.
    EXPECT_EQ(0, InChild([] {
                  TENVSTAT a{}, b{};
                  int fd = open("/tmp/kd/Dir/Moved", O_RDONLY);
                  if (TENVStat("/tmp/kd/Dir/Moved", 0x1, &a) != 0 || fd < 0 || TENVFStat(fd, 0x1, &b) != 0) {
                      return 1;
                  }
                  close(fd);
                  return At32(a, 104) == 1234567890 && At32(a, 108) == 987654321 && memcmp(a.bytes, b.bytes, 128) == 0
                             ? 0
                             : 2;
              }));

    // The link itself keeps its own creation time.
    ASSERT_EQ(0, symlink("Dir/Moved", "/tmp/kd/Link2"));
    TENVSTAT lst{};
    ASSERT_EQ(0, TENVLStat("/tmp/kd/Link2", 0x1, &lst));
    // A link made after the time was set reports a creation time of its own, not the one set on
    // its target.
    EXPECT_NE(1234567890u, At32(lst, 104));

    // Exactly one 402 call was recorded; its seconds are kept as text under "sec", and its in
    // field is 8.
    auto rec = KDouble::Records("syscall", "402");
    ASSERT_EQ(1u, rec.size());
    EXPECT_EQ("1234567890", rec[0].Key("sec"));
    EXPECT_EQ(8, rec[0].in);

    errno = 0;
    // Setting the time on a missing path fails with ENOENT, as the stat calls do.
    EXPECT_EQ(-1, TENVUtime("/tmp/kd/missing", &crtime));
    EXPECT_EQ(ENOENT, errno);
}

// Every call fails with the errno the control file injects.
TEST_F(KernelTest, RefusedCallsGiveTheirErrno)
{
    // errName is the text written into the rule, and err is the errno the call must then leave.
    struct Case {
        const char* req;
        const char* errName;
        int err;
        // The lambdas capture nothing, so each converts to a plain function pointer.
        int (*call)();
    };
    static const Case cases[] = {
        {"419", "EACCES", EACCES,
         [] {
             TENVSTAT s{};
             return TENVStat("/tmp/kd/Link", 1, &s);
         }},
        {"420", "EBADF", EBADF,
         [] {
             TENVSTAT s{};
             // Descriptor 0 is used as it stands; the rule alone decides the outcome.
             return TENVFStat(0, 1, &s);
         }},
        {"421", "ELOOP", ELOOP,
         [] {
             TENVSTAT s{};
             return TENVLStat("/tmp/kd/Link", 1, &s);
         }},
        {"402", "EPERM", EPERM,
         [] {
             TENVTIMESPEC t{1, 2};
             return TENVUtime("/tmp/kd/Link", &t);
         }},
        {"402", "EACCES", EACCES,
         [] {
             TENVTIMESPEC t{1, 2};
             return TENVUtime("/tmp/kd/Link", &t);
         }},
        {"402", "ENOSYS", ENOSYS,
         [] {
             TENVTIMESPEC t{1, 2};
             return TENVUtime("/tmp/kd/Link", &t);
         }},
        {"402", "28", ENOSPC,
         [] {
             // This case names its errno in the rule as the number 28, and the call must then
             // leave ENOSPC.
             TENVTIMESPEC t{1, 2};
             return TENVUtime("/tmp/kd/Link", &t);
         }},
        {"403", "EIO", EIO, [] { return TENVAttrCmd("/tmp/kd/Link", 0x203); }},
        {"413", "EINVAL", EINVAL, [] { return TENVAclCheck("/tmp/kd/Dir", -1, 2); }},
        {"405", "ENOMEM", ENOMEM, [] { return TENVMtdDriverBuf(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.req) + " " + c.errName);
        // Each case installs one rule naming its request and its errno, so only that request is
        // refused.
        KDouble::SetRules({std::string("fail call=syscall req=") + c.req + " errno=" + c.errName});
        // errno is zeroed so the check below sees only what this call set.
        errno = 0;
        EXPECT_EQ(-1, c.call());
        EXPECT_EQ(c.err, errno);
        // Several cases share request 402, so the last record is the one for this case's call.
        auto rec = KDouble::Records("syscall", c.req);
        ASSERT_FALSE(rec.empty());
        EXPECT_EQ(c.err, rec.back().err);
    }
    // Without the rule the stored creation time was never touched.
    KDouble::Clear();
    TENVSTAT st{};
    ASSERT_EQ(0, TENVStat("/tmp/kd/Link", 1, &st));
    // Every refused 402 call passed 1 second, so a 1 here would mean a refused call still stored
    // its time.
    EXPECT_NE(1u, At32(st, 104));
}

// Paths that differ from the real names only in case resolve under TENVST_IS_CASELESS, an exactly
// named entry is taken first, and a path that matches nothing fails with ENOENT.
TEST_F(KernelTest, CaselessLookup)
{
    WriteFile("/tmp/kd/Dir/file.txt", "other");  // an exact name wins over a caseless one
    struct stat upper, lower;
    ASSERT_EQ(0, stat("/tmp/kd/Dir/File.TXT", &upper));
    // The lowercase copy has its own inode, which shows which of the two names a lookup chose.
    ASSERT_EQ(0, stat("/tmp/kd/Dir/file.txt", &lower));

    struct Case {
        const char* path;
        int result;
        ino_t ino;
    } const cases[] = {
        {"/tmp/KD/DIR/File.TXT", 0, upper.st_ino}, {"/TMP/kd/dir/file.txt", 0, lower.st_ino},
        {"/tmp/kd/LINK", 0, upper.st_ino},         {"/tmp/kd/dir/./../dir/File.TXT", 0, upper.st_ino},
        {"/tmp/kd/Dir/File.TXT.bak", -1, 0},       {"/tmp/kd/Nope/File.TXT", -1, 0},
    };
    // Capitalised folders with File.TXT reach that file, since the last part matches exactly;
    // other folders with file.txt reach the lowercase copy; LINK follows the link; "." and ".."
    // resolve; an extra suffix or a missing folder fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TENVSTAT st{};
        errno = 0;
        // The caseless flag is added to the same 0x1 used by the plain stat calls.
        EXPECT_EQ(c.result, TENVStat(c.path, 0x1 | TENVST_IS_CASELESS, &st));
        if (c.result == 0) {
            EXPECT_EQ(c.ino, At64(st, 96));
        } else {
            EXPECT_EQ(ENOENT, errno);
        }
    }

    // 421 looks the link itself up ignoring case; without the flag case counts.
    TENVSTAT st{};
    // Only the flag is passed here, and the lowercase name still finds the link itself.
    ASSERT_EQ(0, TENVLStat("/tmp/kd/link", TENVST_IS_CASELESS, &st));
    EXPECT_TRUE(S_ISLNK(At32(st, 16)));
    // Without the caseless flag, the lowercase name matches nothing.
    EXPECT_EQ(-1, TENVLStat("/tmp/kd/link", 0x1, &st));
    EXPECT_EQ(ENOENT, errno);
}

// The rule names the file's path, so a stat through the link and a stat through a descriptor both
// report 4, while the folder, which no rule names, reports 0.
TEST_F(KernelTest, AttributeWordFromTheControlFile)
{
    KDouble::SetRules({"attr path=/tmp/kd/Dir/File.TXT value=0x4"});
    TENVSTAT byLink{}, byFd{}, other{};
    ASSERT_EQ(0, TENVStat("/tmp/kd/Link", 1, &byLink));
    int fd = open("/tmp/kd/Dir/File.TXT", O_RDONLY);
    ASSERT_EQ(0, TENVFStat(fd, 1, &byFd));
    close(fd);
    ASSERT_EQ(0, TENVStat("/tmp/kd/Dir", 1, &other));
    EXPECT_EQ(4u, At32(byLink, 116));
    EXPECT_EQ(4u, At32(byFd, 116));
    EXPECT_EQ(0u, At32(other, 116));
}

TEST_F(KernelTest, SmallCallsAnswerFromTheControlFile)
{
    // With no rule the call returns 0 and records its path and its command as decimal text, so
    // 0x206 is recorded as "518".
    EXPECT_EQ(0, TENVAttrCmd("/tmp/kd/Dir/File.TXT", 0x206));
    auto rec = KDouble::Records("syscall", "403");
    ASSERT_EQ(1u, rec.size());
    EXPECT_EQ("/tmp/kd/Dir/File.TXT", rec[0].path);
    EXPECT_EQ(std::to_string(0x206), rec[0].Key("cmd"));

    // Without a rule, the check answers 1.
    EXPECT_EQ(1, TENVAclCheck("/tmp/kd/Dir", -1, 2));
    KDouble::SetRules({"answer call=syscall req=413 path=/tmp/kd/* value=0"});
    EXPECT_EQ(0, TENVAclCheck("/tmp/kd/Dir", -1, 2));
    EXPECT_EQ(1, TENVAclCheck("/tmp/other", -1, 2));
    rec = KDouble::Records("syscall", "413");
    // All three checks are recorded, whether a rule answered them or not, with the id and kind
    // kept as text.
    ASSERT_EQ(3u, rec.size());
    EXPECT_EQ("-1", rec[0].Key("id"));
    EXPECT_EQ("2", rec[0].Key("kind"));

    // 405: success, absent, any other failure; the free is answered on its own.
    struct Case {
        // An empty rule installs nothing, so the call succeeds; a rule naming only the request
        // fails every call; arg=1 limits the rule to calls whose argument is 1.
        const char* rule;
        int result;
        int err;
    } const cases[] = {
        {"", 0, 0},
        {"fail call=syscall req=405 errno=ENOSYS", -1, ENOSYS},
        {"fail call=syscall req=405 arg=1 errno=EBUSY", -1, EBUSY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        KDouble::SetRules({c.rule});
        errno = 0;
        EXPECT_EQ(c.result, TENVMtdDriverBuf(1));
        if (c.result != 0) {
            EXPECT_EQ(c.err, errno);
        }
    }
    // The last rule, for argument 1, is still in force, yet the call with 0 succeeds.
    EXPECT_EQ(0, TENVMtdDriverBuf(0));
}

// "at" and "count" pick attempts by the number of matching calls recorded.
TEST_F(KernelTest, FaultAtAnAttempt)
{
    // at=2 count=2 fails the second and third matching calls.
    KDouble::SetRules({"fail call=syscall req=405 at=2 count=2 errno=EIO"});
    std::vector<int> results;
    for (int i = 0; i < 5; ++i) {
        // Each call runs in its own child, so attempts are counted from the calls the double
        // recorded across processes; a failing child exits with its errno.
        results.push_back(InChild([] { return TENVMtdDriverBuf(1) == 0 ? 0 : errno; }));
    }
    // Attempts 1, 4 and 5 succeed, and attempts 2 and 3 get EIO.
    EXPECT_EQ((std::vector<int>{0, EIO, EIO, 0, 0}), results);
}

TEST_F(KernelTest, SettimeofdayIsRecordedNotApplied)
{
    struct timeval tv {
        1000000000, 250000
    };
    // The call reports success, yet the clock stays past 1600000000 instead of going back to
    // 1000000000.
    EXPECT_EQ(0, settimeofday(&tv, nullptr));
    EXPECT_GT(time(nullptr), 1600000000);
    // The requested seconds and microseconds are recorded as text.
    auto rec = KDouble::Records("settimeofday");
    ASSERT_EQ(1u, rec.size());
    EXPECT_EQ("1000000000", rec[0].Key("sec"));
    EXPECT_EQ("250000", rec[0].Key("usec"));
}

// A program started with no environment at all still reaches the double.
TEST_F(KernelTest, EmptyEnvironmentChildSeesTheDouble)
{
    // The child replaces itself with perl under an empty environment and makes call 403 with the
    // link and command 515, which is 0x203. Exit 0 means the double answered 0, and exit 3 means
    // any other answer.
    int code = InChild([] {
        const char* argv[] = {"perl", "-e", "my $p = '/tmp/kd/Link'; exit(syscall(403, $p, 515) == 0 ? 0 : 3)",
                              nullptr};
        const char* envp[] = {nullptr};
        execve("/usr/bin/perl", const_cast<char* const*>(argv), const_cast<char* const*>(envp));
        // Reached only when execve fails.
        return 127;
    });
    EXPECT_EQ(0, code);
    auto rec = KDouble::Records("syscall", "403");
    ASSERT_EQ(1u, rec.size());
    // The single record shows the command that perl passed.
    EXPECT_EQ("515", rec[0].Key("cmd"));
}

// 348 is the host's utimensat: the times land on the file, nothing reaches the double.
TEST_F(KernelTest, UtimensatSetsTimes)
{
    const TENVTIMESPEC times[2] = {{1000000001, 5}, {1000000002, 6}};
    // Flags 0 follow the link, so the access and modification times land on the file.
    ASSERT_EQ(0, TENVUtimensat(AT_FDCWD, "/tmp/kd/Link", times, 0));
    struct stat st;
    ASSERT_EQ(0, stat("/tmp/kd/Dir/File.TXT", &st));
    EXPECT_EQ(1000000001, st.st_atim.tv_sec);
    EXPECT_EQ(5, st.st_atim.tv_nsec);
    EXPECT_EQ(1000000002, st.st_mtim.tv_sec);
    EXPECT_EQ(6, st.st_mtim.tv_nsec);

    // AT_SYMLINK_NOFOLLOW sets the link's own times instead.
    ASSERT_EQ(0, TENVUtimensat(AT_FDCWD, "/tmp/kd/Link", times, AT_SYMLINK_NOFOLLOW));
    struct stat lst;
    ASSERT_EQ(0, lstat("/tmp/kd/Link", &lst));
    EXPECT_EQ(1000000002, lst.st_mtim.tv_sec);

    // Null times mean the current time, so the modification time is recent.
    ASSERT_EQ(0, TENVUtimensat(AT_FDCWD, "/tmp/kd/Dir/File.TXT", nullptr, 0));
    ASSERT_EQ(0, stat("/tmp/kd/Dir/File.TXT", &st));
    EXPECT_GT(st.st_mtim.tv_sec, 1600000000);
    // None of these calls reaches the double, so it recorded nothing at all.
    EXPECT_TRUE(KDouble::Records().empty());
}

}  // namespace
