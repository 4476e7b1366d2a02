#include <chrono>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "appliance.h"
#include "updater/report.h"

namespace {

using qvxtest::ApplianceTest;

class ReportTest : public ApplianceTest {};

TEST_F(ReportTest, ProgressRecordsOverwriteAtStartWithoutTruncating)
{
    ASSERT_FALSE(PathExists(UPDT_PROGRESS_FILE));
    UPDTSetProgress('P', 100);
    EXPECT_EQ(ReadFile(UPDT_PROGRESS_FILE), "P:100:      ");
    // The shorter record leaves the earlier tail, which is blanks only.
    UPDTSetProgress('P', 5);
    EXPECT_EQ(ReadFile(UPDT_PROGRESS_FILE), "P:5:        ");
    UPDTSetProgress(UPDT_STAGE_COPY, -26);
    EXPECT_EQ(ReadFile(UPDT_PROGRESS_FILE), "C:-26:      ");
}

TEST_F(ReportTest, HeldLockMakesTheWriteFailFast)
{
    WriteFile(UPDT_PROGRESS_FILE, "A:10:      ", 0600);
    // flock belongs to the open file, so a second open conflicts like another process.
    int holder = open(UPDT_PROGRESS_FILE, O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    for (int retry : {0, 1}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(UPDTWriteFileLocked(UPDT_PROGRESS_FILE, "P:0:      ", retry), -2) << retry;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }
    UPDTSetProgress('P', 0);
    EXPECT_EQ(ReadFile(UPDT_PROGRESS_FILE), "A:10:      ");

    close(holder);
    EXPECT_EQ(UPDTWriteFileLocked(UPDT_PROGRESS_FILE, "P:0:      ", 0), 0);
    EXPECT_EQ(ReadFile(UPDT_PROGRESS_FILE), "P:0:       ");
}

TEST_F(ReportTest, RecordThatCannotBeStoredIsReported)
{
    // A full file system: the write must fail here, not later when the lock is gone.
    ASSERT_EQ(mkdir("/tmp/full", 0755), 0);
    ASSERT_EQ(mount("tmpfs", "/tmp/full", "tmpfs", 0, "size=8k"), 0);
    WriteFile("/tmp/full/update.progress", "");
    int fd = open("/tmp/full/filler", O_WRONLY | O_CREAT, 0644);
    std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
    EXPECT_EQ(UPDTWriteFileLocked("/tmp/full/update.progress", "P:1:      ", 1), -3);
    umount("/tmp/full");
}

// The progress and message files are fixed names in /tmp that any user may
// take first: nothing is read or written through a name planted there, and a
// FIFO does not hold the run up (a hang is caught by the alarm). The message
// file's write is refused; the progress file, whose last record tells the
// management software how the run ended, is made afresh as root's own, so
// that no user can write a record over root's.
TEST_F(ReportTest, FixedNamesThatAreNotRootsOwnFilesAreNeverWrittenThrough)
{
    WriteFile("/tmp/victim", "secret=\"keep\"\n", 0600);
    const struct {
        const char* path;
        int (*write)();
        bool madeAfresh;
    } files[] = {
        {UPDT_PROGRESS_FILE, [] { return UPDTWriteFileLocked(UPDT_PROGRESS_FILE, "R:0:      ", 1); }, true},
        {UPDT_MESSAGE_FILE, [] { return UPDTWriteExtraMsg(UPDT_MSG_REBOOT_AND_UPGRADE); }, false},
    };
    const struct {
        const char* what;
        int (*plant)(const char* path);
    } plants[] = {
        {"link to a file", [](const char* path) { return symlink("/tmp/victim", path); }},
        {"dangling link", [](const char* path) { return symlink("/tmp/made-by-link", path); }},
        {"fifo", [](const char* path) { return mkfifo(path, 0666); }},
        {"a user's own file",
         [](const char* path) {
             int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
             return fd >= 0 && write(fd, "R:0:", 4) == 4 && close(fd) == 0 ? 0 : 1;
         }},
    };
    for (const auto& f : files) {
        for (const auto& p : plants) {
            SCOPED_TRACE(std::string(f.path) + ": " + p.what);
            unlink(f.path);
            ASSERT_EQ(AsUser(1000, [&] { return p.plant(f.path); }), 0);
            struct stat planted {};
            ASSERT_EQ(lstat(f.path, &planted), 0);
            int rc = InChild([&] {
                alarm(10);
                return f.write();
            });
            struct stat st {};
            ASSERT_EQ(lstat(f.path, &st), 0);
            if (f.madeAfresh) {
                EXPECT_EQ(rc, 0);
                ASSERT_TRUE(S_ISREG(st.st_mode));
                EXPECT_TRUE(st.st_uid == 0 && (st.st_mode & 07777) == 0600);
                EXPECT_EQ(ReadFile(f.path), "R:0:      ");
                EXPECT_NE(SyslogText().find("removed /tmp/update.progress"), std::string::npos);
            } else if (!S_ISREG(planted.st_mode)) {
                EXPECT_EQ(rc, 255);  // -1
                EXPECT_FALSE(S_ISREG(st.st_mode)) << "the planted name was replaced by a copy";
            } else {
                // The user's lines are not taken into root's new file.
                EXPECT_EQ(rc, 1);
                EXPECT_TRUE(st.st_uid == 0 && (st.st_mode & 022) == 0);
                EXPECT_EQ(ReadFile(f.path), std::string("extramsg=\"") + UPDT_MSG_REBOOT_AND_UPGRADE + "\"\n");
            }
        }
    }
    EXPECT_EQ(ReadFile("/tmp/victim"), "secret=\"keep\"\n");
    EXPECT_FALSE(PathExists("/tmp/made-by-link"));
}

TEST_F(ReportTest, LogIsEmptiedOnlyAboveTenThousandBytes)
{
    struct {
        size_t size;
        bool emptied;
    } cases[] = {{10000, false}, {10001, true}};
    for (const auto& c : cases) {
        WriteFile(UPDT_LOG_FILE, std::string(c.size, 'x'));
        UPDTRotateLog();
        EXPECT_EQ(ReadFile(UPDT_LOG_FILE).size(), c.emptied ? 0 : c.size) << c.size;
    }
    unlink(UPDT_LOG_FILE);
    UPDTRotateLog();
    EXPECT_FALSE(PathExists(UPDT_LOG_FILE));
}

TEST_F(ReportTest, LogLinesAreLocalTimeTabMessage)
{
    WriteFile(UPDT_LOG_FILE, "earlier\n");
    UPDTWriteLog("Start of the update...");
    UPDTWriteLog(nullptr);
    UPDTWriteLog("Failed to accomplish the update! (errno = 20)");
    std::string log = ReadFile(UPDT_LOG_FILE);
    std::regex lines(
        "earlier\n"
        "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\tStart of the update\\.\\.\\.\n"
        "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\tFailed to accomplish the update! \\(errno = 20\\)\n");
    EXPECT_TRUE(std::regex_match(log, lines)) << log;
}

TEST_F(ReportTest, ExtraMsgIsTheQuotedSentence)
{
    WriteFile(UPDT_MESSAGE_FILE, "other=\"x\"\nextramsg=\"old\"\n");
    EXPECT_EQ(UPDTWriteExtraMsg(UPDT_MSG_REBOOT_AND_UPGRADE), 1);
    EXPECT_EQ(ReadFile(UPDT_MESSAGE_FILE),
              "other=\"x\"\nextramsg=\"Please reboot the system and upgrade immediately.\"\n");

    // A missing file is made, and holds the sentence alone.
    unlink(UPDT_MESSAGE_FILE);
    EXPECT_EQ(UPDTWriteExtraMsg(UPDT_MSG_REBOOT_AND_UPGRADE), 1);
    EXPECT_EQ(ReadFile(UPDT_MESSAGE_FILE), "extramsg=\"Please reboot the system and upgrade immediately.\"\n");
}

}  // namespace
