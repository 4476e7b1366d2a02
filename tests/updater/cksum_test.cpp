/*
 * Tests the checking of a boot folder against its checksum list. SetUp writes known files, a FIFO
 * and a symlink into kDir. Each test writes a checksum.tenv list and compares the code returned by
 * TENVCksumVerifyDir, CKSUMIVerifyDir, CKSUMIGetSample or CKSUMIReadResult. List lines and
 * trailers are built by ChecksumListLine and ChecksumListTrailer from the same contents SetUp
 * wrote, so a well-formed list matches by construction. Some tests swap out or remove the cksum
 * program, or feed the list through a FIFO in a child process, to reach the failure codes.
 */
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "appliance.h"
#include "cksum.h"
#include "updater/cksum.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::ChecksumListLine;
using qvxtest::ChecksumListTrailer;

// The folder every test verifies: SetUp fills it, and WriteList puts checksum.tenv in it.
const std::string kDir = "/tmp/bootmnt";

// Byte i is (i*7+3) masked to 8 bits, so Pattern(3) gives the bytes 3, 10 and 17.
std::string Pattern(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += static_cast<char>((i * 7 + 3) & 0xFF);
    }
    return s;
}

// Sums up to four bytes from off as unsigned values and stops at the end of s. For example,
// SumAt(kernel_, 10) is 73+80+87+94 = 334, the sample sum SampleRule expects at offset 10.
int SumAt(const std::string& s, size_t off)
{
    int sum = 0;
    for (size_t i = off; i < off + 4 && i < s.size(); ++i) {
        sum += static_cast<unsigned char>(s[i]);
    }
    return sum;
}

class CksumTest : public ApplianceTest {
protected:
    // The symlink "link" points to "zImage", a six-byte target. The "link stands for its length"
    // case relies on that length.
    void SetUp() override
    {
        ApplianceTest::SetUp();
        WriteFile(kDir + "/zImage", kernel_);
        WriteFile(kDir + "/rd.bin", ramdisk_);
        WriteFile(kDir + "/tiny", "abc");
        WriteFile(kDir + "/empty", "");
        ASSERT_EQ(mkfifo((kDir + "/fifo").c_str(), 0644), 0);
        ASSERT_EQ(symlink("zImage", (kDir + "/link").c_str()), 0);
    }
    void WriteList(const std::string& text) { WriteFile(kDir + "/checksum.tenv", text); }

    const std::string kernel_ = Pattern(5000);
    // 300 bytes, starting with byte 10, so the ramdisk does not share its start with kernel_.
    const std::string ramdisk_ = Pattern(301).substr(1);
    // The line's fourth field comes out as 6234, that is 1234 past the 5000-byte length.
    // SampleRule shows CKSUMIGetSample turning a position past the length into the offset beyond
    // it.
    const std::string zImage_ = ChecksumListLine("zImage", kernel_, 1234);
    const std::string rdBin_ = ChecksumListLine("rd.bin", ramdisk_, 299);
};

TEST_F(CksumTest, ListsAgainstTheDirectory)
{
    // The decimal CRC of the kernel, used in lines built by hand to change one field at a time.
    const std::string crc = std::to_string(qvxtest::PosixCksum(kernel_));
    const std::string both = zImage_ + "\n" + rdBin_ + "\n";
    const std::string trailer = ChecksumListTrailer({zImage_, rdBin_});
    // Code 0 passes and 0x3800 is a mismatch or malformed list. 0x2700 is a listed file that is
    // missing, and 0x3200 is a sample position below the file length. The trailer starts with "#
    // Tenvcksum", which is 11 characters, so substr(11) is its numbers alone.
    struct Case {
        const char* what;
        std::string list;
        int code;
    } cases[] = {
        {"no trailer", both, 0},
        {"trailer", both + trailer + "\n", 0},
        {"trailer without blank, lines after it unread", both + "#Tenvcksum" + trailer.substr(11) + "\n\nnot a line\n",
         0},
        {"leading blanks and tabs", " \t" + zImage_ + "\n", 0},
        {"last line without newline", zImage_, 0},
        {"trailer sums differ", both + "# Tenvcksum 5299 6832 1\n", 0x3800},
        {"trailer of another word", both + "# Tenvsum" + trailer.substr(11) + "\n", 0x3800},
        {"trailer missing a sum", both + "# Tenvcksum 5299\n", 0x3800},
        {"comment line", "# made by hand\n" + both, 0x3800},
        {"trailer before any file line", "# Tenvcksum 0 0 0\n" + both, 0x3800},
        {"empty list", "", 0x3800},
        {"empty line between", zImage_ + "\n\n" + rdBin_ + "\n", 0x3800},
        {"empty line at the end", both + "\n", 0x3800},
        {"blank line", both + "  \n", 0x3800},
        {"missing field", crc + " 5000 zImage 6234\n", 0x3800},
        {"number that is not one", crc + " 5000 zImage 6234 x1\n", 0x3800},
        {"line too long", std::string(600, ' ') + zImage_ + "\n", 0x3800},
        {"file under 4 bytes summed whole", ChecksumListLine("tiny", "abc", 2) + "\n", 0},
        {"zero-length file", ChecksumListLine("empty", "") + "\n", 0},
        {"zero-length file, other sum", std::to_string(qvxtest::PosixCksum("")) + " 0 empty 0 0\n", 0x3800},
        {"fifo", "0 0 fifo 9 1824\n", 0},
        {"fifo with a CRC", crc + " 0 fifo 9 1824\n", 0x3800},
        {"link stands for its length", "0 6 link 6 0\n", 0},
        {"missing file", zImage_ + "\n" + ChecksumListLine("vendor", "v") + "\n", 0x2700},
        {"wrong CRC", "1" + zImage_ + "\n", 0x3800},
        {"CRC as another text", "0" + zImage_ + "\n", 0x3800},
        {"wrong size", crc + " 5001 zImage 6234 " + zImage_.substr(zImage_.rfind(' ') + 1) + "\n", 0x3800},
        {"wrong sample sum", zImage_ + "1\n", 0x3800},
        {"sample position below the length", crc + " 5000 zImage 4999 0\n", 0x3200},
        // A name leaves the folder checked, though it leads to a file that
        // would match.
        {"a name from the root", ChecksumListLine(kDir + "/zImage", kernel_, 1234) + "\n", 0x3800},
        {"a name above the folder", ChecksumListLine("../bootmnt/zImage", kernel_, 1234) + "\n", 0x3800},
        {"a name through \"..\"", ChecksumListLine("a/../zImage", kernel_, 1234) + "\n", 0x3800},
        {"a name through \".\"", ChecksumListLine("./zImage", kernel_, 1234) + "\n", 0x3800},
        {"a name in a folder", ChecksumListLine("a/zImage", kernel_, 1234) + "\n", 0},
    };
    // Needed by the "a name in a folder" case. Names from the root or through "." or ".." must
    // still fail, though they reach matching files.
    WriteFile(kDir + "/a/zImage", kernel_);
    for (const Case& c : cases) {
        WriteList(c.list);
        EXPECT_EQ(TENVCksumVerifyDir(kDir.c_str()), c.code) << c.what << "\n" << c.list;
    }
    // The first run of cksum gets "-o 3" and zImage's full path, with the name passed as a
    // separate argument.
    EXPECT_TRUE(ToolCalls("cksum").size() > 0);
    EXPECT_EQ(ToolCalls("cksum").front(), "-o 3 " + kDir + "/zImage");
}

TEST_F(CksumTest, ArgumentsAndTrailerRule)
{
    // A null or empty folder gives 0x3100, and a folder that does not exist gives 0x0900.
    EXPECT_EQ(TENVCksumVerifyDir(nullptr), 0x3100);
    EXPECT_EQ(TENVCksumVerifyDir(""), 0x3100);
    EXPECT_EQ(TENVCksumVerifyDir("/tmp/no-such-dir"), 0x0900);

    WriteList(zImage_ + "\n");
    // A second argument of 1 demands the trailer: the same line fails without one and passes with
    // it.
    EXPECT_EQ(CKSUMIVerifyDir(kDir.c_str(), 1), 0x3800);
    WriteList(zImage_ + "\n" + ChecksumListTrailer({zImage_}) + "\n");
    EXPECT_EQ(CKSUMIVerifyDir(kDir.c_str(), 1), 0);
}

TEST_F(CksumTest, SampleRule)
{
    // A position above the size is read as an offset of position minus size. The offset is pulled
    // back so that four bytes fit: 9998 becomes 4994. An offset past the end gives 0x0A00.
    struct Case {
        std::string name;
        int pos;
        int code, offset, sum, size;
    } cases[] = {
        {"zImage", 5000 + 10, 0, 10, SumAt(kernel_, 10), 5000},
        // Too close to the end: four bytes back.
        {"zImage", 5000 + 4998, 0, 4994, SumAt(kernel_, 4994), 5000},
        // Past the end: the sample cannot be read in full.
        {"zImage", 5000 + 5002, 0x0A00, 0, 0, 0},
        {"tiny", 3 + 2, 0, 0, 'a' + 'b' + 'c', 3},
        {"empty", 77, 0, 0, 2767, 0},
        {"fifo", 0, 0, 51, 1824, 0},
        {"link", 6 + 3, 0, 2, 2, 6},
        {"zImage", 4999, 0x3200, 0, 0, 0},
        {"none", 0, 0x2700, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The outputs start at -1, so a value the call never writes fails the check.
        int pos = c.pos, sum = -1, size = -1;
        std::string path = kDir + "/" + c.name;
        ASSERT_EQ(CKSUMIGetSample(path.c_str(), &pos, &sum, &size), c.code) << c.name << c.pos;
        if (c.code == 0) {
            EXPECT_EQ(pos, c.offset) << c.name << c.pos;
            EXPECT_EQ(sum, c.sum) << c.name << c.pos;
            EXPECT_EQ(size, c.size) << c.name << c.pos;
        }
    }
}

TEST_F(CksumTest, CksumAnswerIsComparedAsText)
{
    struct {
        const char* answer;
        int code;
    } cases[] = {
        {"123 45 /x\n", 0},    {"  123\t45\n", 0},     {"123 45", 0}, {"123 045 /x\n", 0x3800},
        {"1234 45\n", 0x3800}, {"\n123 45\n", 0x3800}, {"", 0x3800},  {"123\n45\n", 0x3800},
    };
    // The two fields are compared as text. Leading blanks and tabs pass, and the final newline is
    // optional. "045" does not equal "45", and a leading newline or a field on the next line
    // fails.
    for (const auto& c : cases) {
        EXPECT_EQ(CKSUMIReadResult(c.answer, "123", "45"), c.code) << c.answer;
    }
}

TEST_F(CksumTest, NamesNeverReachAShell)
{
    // The name holds shell syntax. Verification succeeds and neither /tmp/pwned nor /tmp/cksum.tmp
    // appears.
    const std::string name = "x;touch${IFS}/tmp/pwned";
    WriteFile(kDir + "/" + name, "data");
    WriteList(ChecksumListLine(name, "data") + "\n");
    EXPECT_EQ(TENVCksumVerifyDir(kDir.c_str()), 0);
    EXPECT_FALSE(PathExists("/tmp/pwned"));
    EXPECT_FALSE(PathExists("/tmp/cksum.tmp"));
}

TEST_F(CksumTest, FailingCksumProgramFailsEveryRegularFile)
{
    WriteList(zImage_ + "\n");
    // cksum prints nothing and exits with 1, which gives 0x8100.
    SetToolAnswer("cksum", "", 1);
    EXPECT_EQ(TENVCksumVerifyDir(kDir.c_str()), 0x8100);
    // Devices, FIFOs and links need no run of the program.
    WriteList("0 0 fifo 0 1824\n");
    EXPECT_EQ(TENVCksumVerifyDir(kDir.c_str()), 0);

    // A program that dies by a signal after printing the right answer, and
    // no program at all. The next reset puts the fake back.
    WriteList(zImage_ + "\n");
    // The script prints the right CRC and size, then kills itself with SIGKILL. The right answer
    // still fails, and so does a missing program after the unlink.
    WriteFile("/usr/bin/cksum", "#!/bin/sh\necho " + zImage_.substr(0, zImage_.find(" zImage")) + " $3\nkill -9 $$\n",
              0755);
    EXPECT_EQ(TENVCksumVerifyDir(kDir.c_str()), 0x8100);
    unlink("/usr/bin/cksum");
    EXPECT_EQ(TENVCksumVerifyDir(kDir.c_str()), 0x8100);
}

TEST_F(CksumTest, ListUnreadablePartWayFails)
{
    // The list arrives through a FIFO: one good line, then the read is cut by
    // a signal while the writer still holds it open.
    std::string list = kDir + "/checksum.tenv";
    std::string line = zImage_ + "\n";
    // The handler, the alarm and the FIFO stay in a child. An exit status holds 8 bits, so the
    // child returns the high byte of the code.
    int code = InChild([&] {
        struct sigaction sa = {};
        sa.sa_handler = [](int) {};
        sigaction(SIGALRM, &sa, nullptr);  // no SA_RESTART: the read fails with EINTR
        if (mkfifo(list.c_str(), 0644) != 0) {
            return 100;
        }
        // Opening for writing waits for the reader. The writer sends one line, then holds the FIFO
        // open so the reader gets no end of file.
        pid_t writer = fork();
        if (writer == 0) {
            int fd = open(list.c_str(), O_WRONLY);
            if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                _exit(1);
            }
            sleep(10);
            _exit(0);
        }
        // The alarm cuts the blocked read after two seconds, so the list ends part-way and the
        // check must give 0x0A00.
        alarm(2);
        int ret = TENVCksumVerifyDir(kDir.c_str());
        // Kills and reaps the writer, which would otherwise sleep on past the check.
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        return ret >> 8;
    });
    EXPECT_EQ(code, 0x0A00 >> 8);
}

}  // namespace
