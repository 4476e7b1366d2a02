// The copy engine: trees with their metadata, FAT limits and names, room for
// large files, copies onto themselves and onto planted links, cancels, moves
// and name conflicts.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "copy_fixture.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "shares/copy.h"
#include "shares/ea.h"
#include "shares/err.h"
#include "shares/share_move.h"

namespace {

using qvxtest::CopyTest;
using qvxtest::KDouble;

// What the callbacks saw; the callbacks are plain functions, so one record
// per process serves the test that runs.
struct Seen {
    std::vector<std::pair<std::string, int>> errors;
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    int cancelAsked = 0;
    int cancelAfter = -1;  // the first ask that cancels (-1: never)
    std::vector<std::string> conflicts;
    std::string proposal;  // "" refuses
} gSeen;

void OnError(const char* path, int err) { gSeen.errors.emplace_back(path, err); }
void OnProgress(uint64_t step, uint64_t done) { gSeen.progress.emplace_back(step, done); }
int OnCancel() { return gSeen.cancelAfter >= 0 && ++gSeen.cancelAsked > gSeen.cancelAfter ? 1 : 0; }
int OnConflict(const char* dst, char* buf, int cb)
{
    gSeen.conflicts.push_back(dst);
    if (gSeen.proposal.empty()) {
        return -1;
    }
    snprintf(buf, static_cast<size_t>(cb), "%s", gSeen.proposal.c_str());
    return 0;
}

class EngineTest : public CopyTest {
protected:
    void SetUp() override
    {
        CopyTest::SetUp();
        gSeen = Seen{};
        opt_.pfnError = OnError;
        opt_.pfnProgress = OnProgress;
        opt_.pfnCancel = OnCancel;
    }
    int Copy(const std::string& src, const std::string& dst)
    {
        TLIBCErrSetCode(0);
        return TENVCopyFileCopyDirectory(src.c_str(), dst.c_str(), &opt_);
    }
    TENV_COPY_OPT opt_{};
};

TEST_F(EngineTest, TreeKeepsOwnerTimesAndDosBitsAndSkipsWhatIsNoData)
{
    Volume("/volume2");
    const std::string src = "/volume1/share/src";
    Mkdir(src + "/sub");
    WriteFile(src + "/a.txt", "alpha");
    WriteFile(src + "/sub/b.bin", std::string(70000, 'b'));
    // Left behind: links, devices and the names the system hides.
    ASSERT_EQ(symlink("a.txt", (src + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((src + "/fifo").c_str(), 0644), 0);
    WriteFile(src + "/._a.txt", "apple double");
    WriteFile(src + "/@tmp/junk", "x");
    WriteFile(src + "/@eaDir/junk", "x");
    // Access times ahead of the change times: reading a file does not move
    // them on (relatime).
    const long now = time(nullptr) + 3600;
    const CopyTest::Meta file = {0640, 1001, 1002, 0x2 | 0x8, now, 1600000100, 1500000000};
    const CopyTest::Meta dir = {0750, 1003, 1004, 0x4, now - 1, 1600000300, 1500000100};
    const CopyTest::Meta top = {0711, 1005, 1006, 0, now - 2, 1600000500, 1500000200};
    {
        qvx::Fd stream(TENVEAOpen(1, (src + "/a.txt").c_str(), TENV_EA_STREAM, O_CREAT | O_RDWR));
        ASSERT_TRUE(stream);
        ASSERT_EQ(write(stream.get(), "stream bytes", 12), 12);
    }
    SetMeta(src + "/a.txt", file);
    SetMeta(src + "/sub/b.bin", file);
    SetMeta(src + "/sub", dir);
    SetMeta(src, top);

    struct Case {
        const char* name;
        int keepOwner;
        uint32_t uid, gid;
        unsigned wantUid, wantGid;  // of a.txt
    } cases[] = {
        {"keep owner", 1, 0, 0, 1001, 1002},
        {"root: the given owner", 0, 2000, 2001, 2000, 2001},
        {"root: default owner", 0, 0, 0, 1024, 100},
    };
    ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunChecked({"rm", "-rf", "/volume2/dst"});
        opt_.bKeepOwner = c.keepOwner;
        opt_.uid = c.uid;
        opt_.gid = c.gid;
        ASSERT_EQ(Copy(src, "/volume2/dst"), 0);
        EXPECT_EQ(::umask(022), 022);  // put back
        CopyTest::Meta want = file;
        want.uid = c.wantUid;
        want.gid = c.wantGid;
        EXPECT_EQ(MetaOf("/volume2/dst/a.txt"), want);
        if (c.keepOwner == 1) {
            EXPECT_EQ(MetaOf("/volume2/dst/sub/b.bin"), file);
            // The metadata copy marks every copy for backup (archive bit).
            EXPECT_EQ(MetaOf("/volume2/dst/sub"),
                      (CopyTest::Meta{dir.mode, dir.uid, dir.gid, dir.attr | 0x2, dir.atime, dir.mtime, dir.crtime}));
            EXPECT_EQ(MetaOf("/volume2/dst"),
                      (CopyTest::Meta{top.mode, top.uid, top.gid, 0x2, top.atime, top.mtime, top.crtime}));
        }
        EXPECT_EQ(Names("/volume2/dst"), (std::vector<std::string>{"@eaDir", "a.txt", "sub"}));
        EXPECT_EQ(ReadFile("/volume2/dst/a.txt"), "alpha");
        EXPECT_EQ(ReadFile("/volume2/dst/sub/b.bin"), std::string(70000, 'b'));
        char stream[64] = "";
        qvx::Fd fd(TENVEAOpen(1, "/volume2/dst/a.txt", TENV_EA_STREAM, O_RDONLY));
        EXPECT_EQ(read(fd.get(), stream, sizeof stream), 12);
        EXPECT_STREQ(stream, "stream bytes");
        // Only the streams of copied files came along.
        EXPECT_EQ(Names("/volume2/dst/@eaDir"), std::vector<std::string>{"a.txt@TenvEAStream"});
        EXPECT_TRUE(gSeen.errors.empty());
    }
    // No ACL copy it was not told to make.
    for (const std::string& call : ToolCalls("tenvacltool")) {
        EXPECT_NE(call.rfind("-copy", 0), 0u) << call;
    }
}

TEST_F(EngineTest, FileRefusalsLeaveNoDestination)
{
    Volume("/volume2");
    Volume("/volume3", 32ULL << 20);
    Fat("/volume2/fat");
    // Too little room for a large file: the statfs answer of the volume.
    KDouble::AddRule("statfs mount=/volume3 bsize=4096 bavail=1000");
    struct Case {
        const char* name;
        uint64_t size;
        const char* dstDir;
        int code;
    } cases[] = {
        {"5 GiB to FAT", 5ULL << 30, "/volume2/fat/dst", TENV_ERR_FAT_TOO_LARGE},
        {"exactly 4 GiB to FAT", 4ULL << 30, "/volume2/fat/dst", TENV_ERR_FAT_TOO_LARGE},
        {"above 128 MiB, no room", (128ULL << 20) + 1, "/volume3/dst", TLIBC_ERR_DISK_FULL},
    };
    opt_.bStopOnError = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunChecked({"rm", "-rf", "/volume1/big"});
        Sparse("/volume1/big/f", c.size);
        gSeen.errors.clear();
        EXPECT_EQ(Copy("/volume1/big", c.dstDir), -1);
        EXPECT_EQ(TLIBCErrGet(), c.code);
        EXPECT_EQ(gSeen.errors, (std::vector<std::pair<std::string, int>>{{"/volume1/big/f", c.code}}));
        EXPECT_FALSE(PathExists(std::string(c.dstDir) + "/f"));
    }
    // Without stop-on-error the refused file is skipped and the copy succeeds.
    opt_.bStopOnError = 0;
    EXPECT_EQ(Copy("/volume1/big", "/volume3/dst"), 0);
    EXPECT_EQ(Names("/volume3/dst"), std::vector<std::string>{});
}

TEST_F(EngineTest, FatNamesLoseReservedCharacters)
{
    Volume("/volume2");
    Fat("/volume2/fat");
    WriteFile("/volume1/s/a:b?.txt", "1");
    WriteFile("/volume1/s/d*1/c\"d", "2");
    ASSERT_EQ(Copy("/volume1/s", "/volume2/fat/t<1>"), 0);
    EXPECT_EQ(Names("/volume2/fat"), std::vector<std::string>{"t-1-"});
    EXPECT_EQ(ReadFile("/volume2/fat/t-1-/a-b-.txt"), "1");
    EXPECT_EQ(ReadFile("/volume2/fat/t-1-/d-1/c-d"), "2");
}

TEST_F(EngineTest, CopyOntoItselfOrOverExistingFiles)
{
    WriteFile("/volume1/s/f", "source text");
    for (int overwrite : {0, 1}) {
        SCOPED_TRACE(overwrite);
        opt_.bOverwrite = overwrite;
        EXPECT_EQ(Copy("/volume1/s", "/volume1/s"), 0);
        EXPECT_EQ(ReadFile("/volume1/s/f"), "source text");
    }
    // An older, longer file at the destination: kept without overwrite,
    // replaced whole with it.
    for (int overwrite : {0, 1}) {
        SCOPED_TRACE(overwrite);
        WriteFile("/volume1/d/f", "an older and longer text");
        opt_.bOverwrite = overwrite;
        EXPECT_EQ(Copy("/volume1/s", "/volume1/d"), 0);
        EXPECT_EQ(ReadFile("/volume1/d/f"), overwrite ? "source text" : "an older and longer text");
    }
}

TEST_F(EngineTest, LinksPlantedInTheDestinationAreNotWrittenThrough)
{
    WriteFile("/volume1/s/f", "new");
    WriteFile("/volume1/s/d/g", "new");
    WriteFile("/volume1/victim", "keep");
    Mkdir("/volume1/victimdir");
    Mkdir("/volume1/t");
    ASSERT_EQ(symlink("/volume1/victim", "/volume1/t/f"), 0);
    ASSERT_EQ(symlink("/volume1/victimdir", "/volume1/t/d"), 0);
    opt_.bOverwrite = 1;
    EXPECT_EQ(Copy("/volume1/s", "/volume1/t"), 0);
    EXPECT_EQ(ReadFile("/volume1/victim"), "keep");
    EXPECT_EQ(Names("/volume1/victimdir"), std::vector<std::string>{});
    std::sort(gSeen.errors.begin(), gSeen.errors.end());
    EXPECT_EQ(gSeen.errors, (std::vector<std::pair<std::string, int>>{{"/volume1/s/f", TLIBC_ERR_OPERATION},
                                                                      {"/volume1/t/d", TENV_ERR_NOT_DIR}}));
}

TEST_F(EngineTest, CancelEndsWithSuccessAndWhatWasCopied)
{
    Volume("/volume2");
    for (int i = 0; i < 5; ++i) {
        WriteFile("/volume1/s/f" + std::to_string(i), "x");
    }
    gSeen.cancelAfter = 4;  // each entry asks before it and before its one block
    EXPECT_EQ(Copy("/volume1/s", "/volume2/d"), 0);
    EXPECT_EQ(Names("/volume2/d").size(), 2u);
    EXPECT_TRUE(gSeen.errors.empty());

    // A cancel in the middle of a file's bytes removes the partial file.
    RunChecked({"rm", "-rf", "/volume1/s", "/volume2/d"});
    WriteFile("/volume1/s/big", std::string(TENV_COPY_BUF_SIZE + 100, 'z'));
    gSeen = Seen{};
    gSeen.cancelAfter = 2;  // the entry, the first block, then cancel
    EXPECT_EQ(Copy("/volume1/s", "/volume2/d"), 0);
    EXPECT_EQ(Names("/volume2/d"), std::vector<std::string>{});
    EXPECT_TRUE(PathExists("/volume1/s/big"));
}

TEST_F(EngineTest, MoveRenamesOnOneFileSystemAndCopiesAcross)
{
    Volume("/volume2");
    WriteFile("/volume1/s/a", std::string(1000, 'a'));
    WriteFile("/volume1/s/d/b", std::string(24, 'b'));
    struct stat before;
    ASSERT_EQ(stat("/volume1/s/a", &before), 0);
    opt_.bMove = 1;
    EXPECT_EQ(Copy("/volume1/s", "/volume1/m"), 0);
    EXPECT_FALSE(PathExists("/volume1/s"));
    struct stat after;
    ASSERT_EQ(stat("/volume1/m/a", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // renamed, not copied
    EXPECT_EQ(gSeen.progress, (std::vector<std::pair<uint64_t, uint64_t>>{{1024, 0}}));

    gSeen.progress.clear();
    EXPECT_EQ(Copy("/volume1/m", "/volume2/m"), 0);
    EXPECT_FALSE(PathExists("/volume1/m"));
    EXPECT_EQ(ReadFile("/volume2/m/a"), std::string(1000, 'a'));
    EXPECT_EQ(ReadFile("/volume2/m/d/b"), std::string(24, 'b'));
    std::sort(gSeen.progress.begin(), gSeen.progress.end());
    EXPECT_EQ(gSeen.progress, (std::vector<std::pair<uint64_t, uint64_t>>{{24, 24}, {1000, 1000}}));
}

// A file of the tree that has other names (a user linked root's file into
// the share, as a kernel that lets users link others' files allows; this one
// does not: root plants it here) is not handed to the copies' owner: its copy
// keeps the file's owner, and a move by rename leaves the file's owner as it
// is. The tree's other files get the copies' owner as ever.
TEST_F(EngineTest, AFileWithOtherNamesKeepsItsOwner)
{
    Volume("/volume2");
    struct Row {
        const char* what;
        bool move;
        const char* to;
    } rows[] = {{"copied to another volume", false, "/volume2/c"}, {"moved into a folder there", true, "/volume1/m"}};
    const std::string secret = "/volume1/@conf/secret";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Mkdir("/volume1/@conf");
        WriteFile(secret, "root's", 0600);
        WriteFile("/volume1/s/own", "the user's");
        ASSERT_EQ(link(secret.c_str(), "/volume1/s/cfg"), 0);
        // A folder there already, not empty: a move renames file by file.
        WriteFile(std::string(r.to) + "/there", "there");
        opt_.bMove = r.move ? 1 : 0;
        EXPECT_EQ(Copy("/volume1/s", r.to), 0);
        const std::string to = r.to;
        EXPECT_EQ(ReadFile(to + "/cfg"), "root's");
        EXPECT_EQ(MetaOf(to + "/cfg").uid, 0u);
        EXPECT_EQ(MetaOf(to + "/cfg").mode, 0600u);
        EXPECT_EQ(MetaOf(secret).uid, 0u);
        EXPECT_EQ(MetaOf(to + "/own").uid, 1024u);
        RunChecked({"rm", "-rf", "/volume1/s", "/volume1/@conf", r.to});
    }
}

// Another file system mounted below the tree (a tmpfs, or a folder or a
// file of root's on the same volume bound there) is not entered: a copy goes
// on without it and tells the error callback, a folder's move fails with
// nothing moved. Its files are never handed to the copies' owner.
TEST_F(EngineTest, AMountBelowTheTreeIsNotEntered)
{
    Volume("/volume2");
    Mkdir("/volume1/@conf");
    WriteFile("/volume1/@conf/secret", "root's", 0600);
    enum class Kind { kTmpfs, kBoundFolder, kBoundFile };
    for (Kind kind : {Kind::kTmpfs, Kind::kBoundFolder, Kind::kBoundFile}) {
        SCOPED_TRACE(static_cast<int>(kind));
        WriteFile("/volume1/s/a", "a");
        const bool file = kind == Kind::kBoundFile;
        const std::string at = file ? "/volume1/s/secret" : "/volume1/s/mnt", secret = file ? at : at + "/secret";
        if (file) {
            WriteFile(at, "");
        } else {
            Mkdir(at);
        }
        ASSERT_EQ(kind == Kind::kTmpfs
                      ? mount("tmpfs", at.c_str(), "tmpfs", 0, nullptr)
                      : mount(file ? "/volume1/@conf/secret" : "/volume1/@conf", at.c_str(), nullptr, MS_BIND, nullptr),
                  0);
        if (kind == Kind::kTmpfs) {
            WriteFile(secret, "root's", 0600);
        }
        gSeen.errors.clear();
        EXPECT_EQ(Copy("/volume1/s", "/volume2/c"), 0);
        EXPECT_EQ(ReadFile("/volume2/c/a"), "a");
        EXPECT_FALSE(PathExists("/volume2/c" + secret.substr(strlen("/volume1/s"))));
        EXPECT_EQ(gSeen.errors, (std::vector<std::pair<std::string, int>>{{at, TENV_ERR_SHARE_UNMOUNT}}));

        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVCopyDirToExternal("/volume1/s", "/volume2/s", 0, nullptr), -1);
        EXPECT_EQ(TLIBCErrGet(), TENV_ERR_COPY_FAILED);
        EXPECT_FALSE(PathExists("/volume2/s"));
        EXPECT_EQ(ReadFile("/volume1/s/a"), "a");
        EXPECT_EQ(ReadFile(secret), "root's");
        ASSERT_EQ(umount(at.c_str()), 0);
        RunChecked({"rm", "-rf", "/volume1/s", "/volume2/c"});
    }
}

// A user who swaps a source folder for a link to root's folder once its
// first entry is copied (renames it aside, the link at its name).
bool gSwapped = false;
void SwapTheFolderAfterItsFirstEntry(uint64_t, uint64_t)
{
    if (!gSwapped) {
        gSwapped = rename("/volume1/s/d", "/volume1/s/away") == 0 && symlink("/volume1/@conf", "/volume1/s/d") == 0;
    }
}

// With clear-archive each source folder loses its archive bit once its
// entries are copied: the folder walked, whatever its name leads to by then.
TEST_F(EngineTest, ClearArchiveActsOnTheFolderWalked)
{
    Volume("/volume2");
    Mkdir("/volume1/@conf", 0700);
    WriteFile("/volume1/s/d/a", "a");
    WriteFile("/volume1/s/d/b", "b");
    KDouble::ClearRecords();
    opt_.bClearArchive = 1;
    opt_.pfnProgress = SwapTheFolderAfterItsFirstEntry;
    gSwapped = false;
    EXPECT_EQ(Copy("/volume1/s", "/volume2/c"), 0);
    ASSERT_TRUE(gSwapped);
    EXPECT_EQ(ReadFile("/volume2/c/d/a"), "a");
    EXPECT_EQ(ReadFile("/volume2/c/d/b"), "b");
    std::vector<std::string> cleared;
    for (const qvxtest::KdRecord& r : KDouble::Records("fcntl", "F_CLRSMB_ARCHIVE")) {
        if (std::find(cleared.begin(), cleared.end(), r.path) == cleared.end()) {
            cleared.push_back(r.path);
        }
    }
    std::sort(cleared.begin(), cleared.end());
    EXPECT_EQ(cleared, (std::vector<std::string>{"/volume1/s", "/volume1/s/away"}));
}

TEST_F(EngineTest, NameConflictAsksOnceForAnotherName)
{
    WriteFile("/volume1/s/f", "new");
    WriteFile("/volume1/d/f", "old");
    opt_.pfnNameConflict = OnConflict;
    gSeen.proposal = "/volume1/d/f (2)";
    EXPECT_EQ(Copy("/volume1/s", "/volume1/d"), 0);
    EXPECT_EQ(ReadFile("/volume1/d/f"), "old");
    EXPECT_EQ(ReadFile("/volume1/d/f (2)"), "new");
    EXPECT_EQ(gSeen.conflicts, std::vector<std::string>{"/volume1/d/f"});
    // The proposed name is taken too, or the callback has none.
    for (const char* proposal : {"/volume1/d/f (2)", ""}) {
        gSeen.errors.clear();
        gSeen.proposal = proposal;
        EXPECT_EQ(Copy("/volume1/s", "/volume1/d"), 0);
        EXPECT_EQ(gSeen.errors, (std::vector<std::pair<std::string, int>>{{"/volume1/s/f", TENV_ERR_COPY_CONFLICT}}));
    }
}

TEST_F(EngineTest, SourceAndDestinationFailures)
{
    WriteFile("/volume1/file", "x");
    struct Case {
        const char* src;
        const char* dst;
        int code;
    } cases[] = {
        {"/volume1/missing", "/volume1/d", TENV_ERR_COPY_IO},
        {"/volume1/s", "/volume1/file", TENV_ERR_NOT_DIR},
        {"/volume1/s", "/volume1/no/such/d", TENV_ERR_COPY_IO},
        // A link given as the tree leads wherever its maker chose.
        {"/volume1/link", "/volume1/d", TLIBC_ERR_OPERATION},
    };
    WriteFile("/volume1/s/f", "x");
    ASSERT_EQ(symlink("/volume1/s", "/volume1/link"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        EXPECT_EQ(Copy(c.src, c.dst), -1);
        EXPECT_EQ(TLIBCErrGet(), c.code);
    }
    EXPECT_FALSE(PathExists("/volume1/d"));
    EXPECT_EQ(TENVCopyFileCopyDirectory(nullptr, "/volume1/d", nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(EngineTest, CopyFdCodesAndProgress)
{
    const std::string data(3 * 1000, 'q');
    WriteFile("/tmp/in", data);
    qvx::Fd in(open("/tmp/in", O_RDONLY));
    qvx::Fd out(open("/tmp/out", O_WRONLY | O_CREAT | O_TRUNC, 0644));
    EXPECT_EQ(TENVCopyFileCopyFd(in.get(), out.get(), 5000, OnProgress, nullptr), 0);  // short source
    EXPECT_EQ(ReadFile("/tmp/out"), data);
    EXPECT_EQ(gSeen.progress, (std::vector<std::pair<uint64_t, uint64_t>>{{3000, 3000}}));

    // A file over one block: the bytes pass in pieces, but cancel and
    // progress still come once per 8 MiB block.
    std::string big(TENV_COPY_BUF_SIZE + 300000, 'b');
    big[TENV_COPY_BUF_SIZE - 1] = 'e';
    big.back() = 'z';
    WriteFile("/tmp/big", big);
    qvx::Fd bigIn(open("/tmp/big", O_RDONLY));
    qvx::Fd bigOut(open("/tmp/bigout", O_WRONLY | O_CREAT | O_TRUNC, 0644));
    gSeen = Seen{};
    gSeen.cancelAfter = 5;
    EXPECT_EQ(TENVCopyFileCopyFd(bigIn.get(), bigOut.get(), big.size(), OnProgress, OnCancel), 0);
    EXPECT_EQ(ReadFile("/tmp/bigout"), big);
    EXPECT_EQ(gSeen.progress, (std::vector<std::pair<uint64_t, uint64_t>>{{TENV_COPY_BUF_SIZE, TENV_COPY_BUF_SIZE},
                                                                          {300000, big.size()}}));
    EXPECT_EQ(gSeen.cancelAsked, 2);

    qvx::Fd full(open("/dev/full", O_WRONLY));
    qvx::Fd dir(open("/tmp", O_RDONLY | O_DIRECTORY));
    gSeen.cancelAfter = 0;
    struct Case {
        const char* name;
        int in, out;
        TENV_COPY_CANCEL_CB cancel;
        int code;
    } cases[] = {
        {"bad descriptor", -1, out.get(), nullptr, TLIBC_ERR_BAD_PARAM},
        {"cancelled", in.get(), out.get(), OnCancel, TENV_ERR_COPY_CANCELLED},
        {"disk full", in.get(), full.get(), nullptr, TLIBC_ERR_DISK_FULL},
        {"read fails", dir.get(), out.get(), nullptr, TLIBC_ERR_OPERATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lseek(in.get(), 0, SEEK_SET);
        EXPECT_EQ(TENVCopyFileCopyFd(c.in, c.out, 3000, nullptr, c.cancel), -1);
        EXPECT_EQ(TLIBCErrGet(), c.code);
    }
}

TEST_F(EngineTest, OpenAndCheckIsRegular)
{
    WriteFile("/tmp/f", "12345");
    struct stat st;
    TENVSTAT tst{};
    qvx::Fd fd(TENVCopyOpenAndCheckIsRegular("/tmp/f", O_RDONLY, 0, &st, &tst));
    ASSERT_TRUE(fd);
    EXPECT_EQ(st.st_size, 5);
    TENVSTAT_FIELDS f;
    qvx::kernel::StatDecode(&tst, &f);
    EXPECT_EQ(f.st_size, 5);
    EXPECT_EQ(TENVCopyOpenAndCheckIsRegular("/tmp", O_RDONLY, 0, &st, nullptr), -1);
    EXPECT_EQ(TENVCopyOpenAndCheckIsRegular("/tmp/none", O_RDONLY, 0, &st, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
    EXPECT_EQ(TENVCopyOpenAndCheckIsRegular("/tmp/f", O_RDONLY, 0, nullptr, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

}  // namespace
