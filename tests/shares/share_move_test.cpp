// Moving share and service folders between volumes: the staging folder in
// "@tmp", moves into place, refusals, whole copies or none, and the removals
// that must stay inside one folder of one volume.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "copy_fixture.h"
#include "name_flipper.h"
#include "core/err.h"
#include "shares/share_move.h"
#include "shares_fixture.h"
#include "storage/space_map.h"

namespace {

using qvxtest::CopyTest;
using qvxtest::KDouble;

int gCancelAsks = 0;
int CancelAtOnce() { return ++gCancelAsks; }

class ShareMoveTest : public CopyTest {
protected:
    void SetUp() override
    {
        CopyTest::SetUp();
        // Internal volumes as the storage manager lists them.
        const auto r = Run({BinaryDir() + "/sim/qvx-space", "map", SPACE_MAP_FILE},
                           "space /dev/md2 /volume1\nvolume /volume1 /dev/md2\n"
                           "space /dev/md4 /volume2\nvolume /volume2 /dev/md4\n"
                           "space /dev/md5 /volume3\nvolume /volume3 /dev/md5\n");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Volume("/volume2");
        WriteFile("/volume1/music/a.mp3", "aaa");
        WriteFile("/volume1/music/album/b.mp3", "bbb");
    }
    static void ExpectSourceWhole()
    {
        EXPECT_EQ(ReadFile("/volume1/music/a.mp3"), "aaa");
        EXPECT_EQ(ReadFile("/volume1/music/album/b.mp3"), "bbb");
    }
    static int Move(const char* from, const char* to, int op, TENV_COPY_OPT* opt = nullptr)
    {
        TLIBCErrSetCode(0);
        return TENVShareMove(from, to, op, opt);
    }
    // The moves that give up an old folder once it was copied whole, from
    // /volume3 to /volume2, whose targets "enc" and "svc" stand ready.
    enum class Way { kAll, kSteps, kDirect, kExternal };
    void MoveTargets()
    {
        Volume("/volume3");
        Mkdir("/volume2/enc");
        Mkdir("/volume2/svc");
    }
    static int MoveAway(Way way, const char* from, const char* to, TENV_COPY_OPT* opt = nullptr)
    {
        switch (way) {
        case Way::kAll:
            return Move(from, to, TENV_SHARE_MOVE_ALL, opt);
        case Way::kSteps:
            return Move(from, to, TENV_SHARE_MOVE_COPY_TMP, opt) == 0 ? Move(from, to, TENV_SHARE_MOVE_FROM_TMP) : -1;
        case Way::kDirect:
            return Move(from, to, TENV_SHARE_MOVE_DIRECT, opt);
        case Way::kExternal:
            return TENVCopyDirToExternal(from, to, 0, opt);
        }
        return -2;
    }
};

TEST_F(ShareMoveTest, MoveThroughStagingToAnotherVolume)
{
    // As older systems left it: open to all. The copy is staged only once
    // nobody else can write there.
    Mkdir("/volume2/@tmp", 0777);
    const std::string source = PathId("/volume1/music/a.mp3");
    const std::string oldFolder = PathId("/volume1/music");
    ASSERT_EQ(Move("/volume1/music", "/volume2/music", TENV_SHARE_MOVE_COPY_TMP), 0);
    EXPECT_EQ(ReadFile("/volume2/@tmp/music/album/b.mp3"), "bbb");
    EXPECT_EQ(MetaOf("/volume2/@tmp").mode, 0755u);
    ExpectSourceWhole();  // given up only in the second step
    ASSERT_EQ(Move("/volume1/music", "/volume2/music", TENV_SHARE_MOVE_FROM_TMP), 0);
    EXPECT_EQ(ReadFile("/volume2/music/a.mp3"), "aaa");
    EXPECT_EQ(ReadFile("/volume2/music/album/b.mp3"), "bbb");
    EXPECT_FALSE(PathExists("/volume1/music"));
    EXPECT_EQ(Names("/volume2/@tmp"), std::vector<std::string>{});
    EXPECT_EQ(MetaOf("/volume2/music").mode, 0777u);
    // Each file's ACL went from the file read to the copy written.
    const auto acl = ToolRecords("tenvacltool", "names");
    EXPECT_NE(std::find(acl.begin(), acl.end(), source + PathId("/volume2/music/a.mp3")), acl.end());
    // The folder's ACL went from the old folder to the one moved, both held.
    EXPECT_EQ(ToolCalls("tenvacltool").back().rfind("-copy /proc/", 0), 0u) << ToolCalls("tenvacltool").back();
    EXPECT_EQ(acl.back(), oldFolder + PathId("/volume2/music"));

    // Both steps at once, and back.
    ASSERT_EQ(Move("/volume2/music", "/volume1/music", TENV_SHARE_MOVE_ALL), 0);
    ExpectSourceWhole();
    EXPECT_FALSE(PathExists("/volume2/music"));
}

// Operation 2 stopped right after its rename, and a user of the open
// folder above the new path moves the new folder aside and puts a link to
// root's folder at its name: the ACL tool is given the folders held (the
// old one and the one moved), never a name, so root's folder gets no ACL.
TEST_F(ShareMoveTest, TheAclGoesToTheFolderMovedNotToALinkAtItsName)
{
    Mkdir("/volume2/pub", 0777);
    Mkdir("/volume2/rootonly", 0700);
    const std::string oldFolder = PathId("/volume1/music"), rootOnly = PathId("/volume2/rootonly");
    ASSERT_EQ(Move("/volume1/music", "/volume2/pub/music", TENV_SHARE_MOVE_COPY_TMP), 0);
    KDouble::SetRules({"stop call=rename path=/volume2/pub/music"});
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        _exit(Move("/volume1/music", "/volume2/pub/music", TENV_SHARE_MOVE_FROM_TMP) == 0 ? 0 : 1);
    }
    while (KDouble::Stopped().empty()) {
        ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "ended before its rename";
    }
    const std::string moved = PathId("/volume2/pub/music");
    EXPECT_EQ(AsUser(1001,
                     [] {
                         return rename("/volume2/pub/music", "/volume2/pub/aside") == 0 &&
                                        symlink("/volume2/rootonly", "/volume2/pub/music") == 0
                                    ? 0
                                    : 1;
                     }),
              0);
    kill(pid, SIGCONT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    KDouble::SetRules({});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::vector<std::string> calls = ToolCalls("tenvacltool");
    const std::vector<std::string> names = ToolRecords("tenvacltool", "names");
    ASSERT_FALSE(calls.empty());
    for (const std::string& n : names) {
        EXPECT_EQ(n.find(rootOnly), std::string::npos) << n;
    }
    EXPECT_EQ(calls.back().rfind("-copy ", 0), 0u) << calls.back();
    EXPECT_EQ(names.back(), oldFolder + moved);
    EXPECT_EQ(Names("/volume2/rootonly"), std::vector<std::string>{});
    EXPECT_EQ(MetaOf("/volume2/rootonly").mode, 0700u);
}

TEST_F(ShareMoveTest, RefusedPathsAndOperations)
{
    struct Case {
        const char* from;
        const char* to;
        int op;
        int code;
    } cases[] = {
        {"/home/music", "/volume2/music", 1, TLIBC_ERR_BAD_PARAM},
        {"/volume1/music", "/tmp/music", 1, TLIBC_ERR_BAD_PARAM},
        {"/home/music", "/volume2/music", 2, TLIBC_ERR_BAD_PARAM},
        {"/volume1/music", "/tmp/music", 2, TLIBC_ERR_BAD_PARAM},
        {"/home/music", "/volume2/music", 8, TLIBC_ERR_BAD_PARAM},
        {nullptr, "/volume2/music", 8, TLIBC_ERR_BAD_PARAM},
        {"/volume1/music", "/volume9/music", 1, TENV_ERR_VOL_NOT_MOUNTED},
        {"/volume1/music", "/volume3/music", 1, TLIBC_ERR_ROFS},  // listed, not mounted
        {"/volume1/music", "/volume2/music", 5, TLIBC_ERR_BAD_PARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.op) + " " + (c.from ? c.from : "(null)") + " " + c.to);
        EXPECT_EQ(Move(c.from, c.to, c.op), -1);
        EXPECT_EQ(TLIBCErrGet(), c.code);
    }
    ExpectSourceWhole();
}

TEST_F(ShareMoveTest, MoveIntoPlaceReplacesWhatStandsThere)
{
    WriteFile("/volume2/@tmp/music/new.mp3", "new");
    WriteFile("/volume2/music/old.mp3", "old");
    ASSERT_EQ(Move("/volume1/music", "/volume2/music", TENV_SHARE_MOVE_FROM_TMP), 0);
    EXPECT_EQ(Names("/volume2/music"), std::vector<std::string>{"new.mp3"});

    // The database folder: its parent must be a directory of its own.
    WriteFile("/volume2/@tmp/mysql/db", "d");
    WriteFile("/volume2/@database", "a file in the way");
    ASSERT_EQ(Move("/volume1/mysql", "/volume2/@database/mysql", TENV_SHARE_MOVE_FROM_TMP), 0);
    EXPECT_EQ(ReadFile("/volume2/@database/mysql/db"), "d");
    EXPECT_EQ(MetaOf("/volume2/@database").mode, 0700u);
    EXPECT_EQ(MetaOf("/volume2/@database/mysql").mode, 0700u);
}

TEST_F(ShareMoveTest, FailedSecondStepLeavesNoStaging)
{
    // What stands at the new path is a link, which no removal follows.
    Mkdir("/volume2/elsewhere");
    ASSERT_EQ(symlink("/volume2/elsewhere", "/volume2/music"), 0);
    EXPECT_EQ(Move("/volume1/music", "/volume2/music", TENV_SHARE_MOVE_ALL), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_FOLDER_REMOVE);
    EXPECT_EQ(Names("/volume2/@tmp"), std::vector<std::string>{});
    ExpectSourceWhole();
}

TEST_F(ShareMoveTest, IncompleteCopiesKeepTheSource)
{
    Volume("/volume3", 16ULL << 20);
    for (int i = 0; i < 3; ++i) {
        WriteFile("/volume1/music/big" + std::to_string(i), std::string(6 << 20, 'x'));
    }
    // Too small a volume: entries fail (and are skipped) on the way.
    EXPECT_EQ(Move("/volume1/music", "/volume3/music", TENV_SHARE_MOVE_ALL), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_COPY_FAILED);
    EXPECT_EQ(Names("/volume3/@tmp"), std::vector<std::string>{});
    EXPECT_FALSE(PathExists("/volume3/music"));
    ExpectSourceWhole();

    // A cancelled copy, also of a service folder.
    TENV_COPY_OPT opt{};
    opt.pfnCancel = CancelAtOnce;
    EXPECT_EQ(Move("/volume1/music", "/volume2/music", TENV_SHARE_MOVE_ALL, &opt), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_COPY_CANCELLED);
    Mkdir("/volume2/svc");
    EXPECT_EQ(TENVCopyDirToExternal("/volume1/music", "/volume2/svc/music", 0, &opt), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_COPY_CANCELLED);
    EXPECT_FALSE(PathExists("/volume2/music"));
    EXPECT_FALSE(PathExists("/volume2/svc/music"));
    ExpectSourceWhole();
}

TEST_F(ShareMoveTest, ServiceFolderToUsbLeavesEmptyTmp)
{
    Volume("/volumeUSB1/usbshare");
    WriteFile("/volumeUSB1/usbshare/svc/stale", "old");
    ASSERT_EQ(TENVCopyDirToExternal("/volume1/music", "/volumeUSB1/usbshare/svc", 0, nullptr), 0);
    EXPECT_EQ(Names("/volumeUSB1/usbshare/svc"), (std::vector<std::string>{"a.mp3", "album"}));
    EXPECT_EQ(Names("/volumeUSB1/usbshare/@tmp"), std::vector<std::string>{});
    EXPECT_EQ(MetaOf("/volumeUSB1/usbshare/svc").mode, 0777u);
    EXPECT_FALSE(PathExists("/volume1/music"));

    // Keeping the source. What others left in "@tmp" (another move's staged
    // copy, a deleted share's folder set aside) is theirs, and stays.
    WriteFile("/volume1/keep/k", "k");
    WriteFile("/volumeUSB1/usbshare/@tmp/photo/p.jpg", "staged");
    WriteFile("/volumeUSB1/usbshare/@tmp/old.1700000000/o", "aside");
    // A call killed as its copy began leaves its own staged copy, which the
    // next call for the target takes away.
    KDouble::SetRules({"kill call=mkdir path=/volumeUSB1/usbshare/@tmp/.copy-keep.*/keep"});
    const pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        _exit(TENVCopyDirToExternal("/volume1/keep", "/volumeUSB1/usbshare/keep", 1, nullptr) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    KDouble::SetRules({});
    EXPECT_TRUE(PathExists("/volumeUSB1/usbshare/@tmp/.copy-keep." + std::to_string(killed) + "/keep"));
    ASSERT_EQ(TENVCopyDirToExternal("/volume1/keep", "/volumeUSB1/usbshare/keep", 1, nullptr), 0);
    EXPECT_EQ(ReadFile("/volumeUSB1/usbshare/keep/k"), "k");
    EXPECT_EQ(ReadFile("/volume1/keep/k"), "k");
    EXPECT_EQ(Names("/volumeUSB1/usbshare/@tmp"), (std::vector<std::string>{"old.1700000000", "photo"}));
    EXPECT_EQ(ReadFile("/volumeUSB1/usbshare/@tmp/photo/p.jpg"), "staged");
    EXPECT_EQ(ReadFile("/volumeUSB1/usbshare/@tmp/old.1700000000/o"), "aside");
}

// A service folder staged in the "@tmp" of a volume's root, which share
// moves and deletions use too: what another writer has there (a share's copy
// staged for its move, a folder of the service folder's name set aside)
// stays.
TEST_F(ShareMoveTest, AServiceFolderStagedBesideOthersLeavesTheirsAlone)
{
    ASSERT_EQ(Move("/volume1/music", "/volume2/music", TENV_SHARE_MOVE_COPY_TMP), 0);
    WriteFile("/volume1/svc/s", "s");
    WriteFile("/volume2/@tmp/svc/leftover", "old");
    ASSERT_EQ(TENVCopyDirToExternal("/volume1/svc", "/volume2/svc", 0, nullptr), 0);
    EXPECT_EQ(Names("/volume2/svc"), std::vector<std::string>{"s"});
    EXPECT_EQ(Names("/volume2/@tmp"), (std::vector<std::string>{"music", "svc"}));
    EXPECT_EQ(ReadFile("/volume2/@tmp/svc/leftover"), "old");
    ASSERT_EQ(Move("/volume1/music", "/volume2/music", TENV_SHARE_MOVE_FROM_TMP), 0);
    EXPECT_EQ(ReadFile("/volume2/music/album/b.mp3"), "bbb");
}

TEST_F(ShareMoveTest, DirectCopyThenOldFolderGoesThroughTmp)
{
    Mkdir("/volume2/enc");
    ASSERT_EQ(Move("/volume1/music", "/volume2/enc", TENV_SHARE_MOVE_DIRECT), 0);
    EXPECT_EQ(ReadFile("/volume2/enc/album/b.mp3"), "bbb");
    EXPECT_FALSE(PathExists("/volume1/music"));
    EXPECT_EQ(Names("/volume1/@tmp"), std::vector<std::string>{});

    // Aside into "@tmp" with the seconds, kept there. (The clock is set
    // only now: the move above tells an unchanged file by its change time
    // against the clock the kernel stamps it with.)
    KDouble::SetClock(1700000000);
    char buf[256];
    ASSERT_EQ(TENVShareMove2Tmp("/volume2/enc", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/volume2/@tmp/enc.1700000000");
    EXPECT_EQ(MetaOf("/volume2/@tmp").mode, 0755u);  // root's alone
    EXPECT_EQ(ReadFile("/volume2/@tmp/enc.1700000000/a.mp3"), "aaa");
    EXPECT_EQ(TENVShareMove2Tmp("/home/x", buf, sizeof buf), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_SHARE_PATH);
}

// A direct copy that fails takes back only what it wrote: what stood in the
// new path before (an existing store's files under the old folder's names,
// a folder it merged into) stays, and so does the old folder.
TEST_F(ShareMoveTest, AFailedDirectCopyRemovesNothingItDidNotWrite)
{
    WriteFile("/volume2/enc/a.mp3", "was there");
    WriteFile("/volume2/enc/album/kept.mp3", "was there too");
    TENV_COPY_OPT opt{};
    opt.pfnCancel = CancelAtOnce;
    EXPECT_EQ(Move("/volume1/music", "/volume2/enc", TENV_SHARE_MOVE_DIRECT, &opt), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_COPY_CANCELLED);
    EXPECT_EQ(ReadFile("/volume2/enc/a.mp3"), "was there");
    EXPECT_EQ(ReadFile("/volume2/enc/album/kept.mp3"), "was there too");
    ExpectSourceWhole();
}

// A user who flips a folder on the way to a folder root removes (a share
// inside their folder) with a link to the volume's root, over and over, by
// exchanging the two names: the removal acts in the folder it looked at, so
// the share of the same name at the volume's root is never touched.
TEST_F(ShareMoveTest, ARemovalNeverGoesThroughAFolderFlippedForALink)
{
    RunChecked({"mkdir", "-m", "0777", "/volume1/pub"});
    RunChecked({"mkdir", "/volume1/pub/x"});
    ASSERT_EQ(chown("/volume1/pub/x", qvxtest::kUserUid, qvxtest::kUserGid), 0);
    ASSERT_EQ(symlink("/volume1", "/volume1/pub/xl"), 0);
    const int x = open("/volume1/pub/x", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(x, 0);
    {
        qvxtest::NameFlipper flipper("/volume1/pub/x", "/volume1/pub/xl");
        ASSERT_TRUE(flipper.Running());
        for (int i = 0; i < 200 && PathExists("/volume1/music/a.mp3"); ++i) {
            mkdirat(x, "music", 0755);
            SHAREIRemoveDir("/volume1/pub/x/music", 0);
        }
    }
    close(x);
    ExpectSourceWhole();
}

// On an NTFS volume a file's companions ("._" files) go with it when a move
// gives the file up. A user who flips a folder of theirs in the share for a
// link to another folder while the old share is emptied: the companions
// removed are those in the folder emptied, never those of the files of the
// same names where the link leads.
TEST_F(ShareMoveTest, CompanionsGoOnlyFromTheFolderEmptied)
{
    Volume("/volume3");
    KDouble::AddRule("statfs mount=/volume3 magic=0x5346544E");
    Mkdir("/volume3/proj", 0777);
    Mkdir("/volume3/proj/x");
    Mkdir("/volume1/victim", 0700);
    constexpr int kFiles = 80;
    for (int i = 0; i < kFiles; ++i) {
        WriteFile("/volume3/proj/x/f" + std::to_string(i), "data");
        WriteFile("/volume1/victim/._f" + std::to_string(i), "root's companion");
    }
    ASSERT_EQ(chown("/volume3/proj/x", qvxtest::kUserUid, qvxtest::kUserGid), 0);
    ASSERT_EQ(symlink("/volume1/victim", "/volume3/proj/xl"), 0);
    {
        qvxtest::NameFlipper flipper("/volume3/proj/x", "/volume3/proj/xl");
        ASSERT_TRUE(flipper.Running());
        Move("/volume3/proj", "/volume2/proj", TENV_SHARE_MOVE_ALL);
    }
    EXPECT_EQ(Names("/volume1/victim").size(), static_cast<size_t>(kFiles));
}

// The staged copy goes into place at the new path through the folder that
// holds it, held with no link on the way: flipped for a link to another
// share's folder, a user's folder on the way never sends the copy there.
TEST_F(ShareMoveTest, TheStagedCopyGoesOnlyToItsPlace)
{
    Mkdir("/volume2/pub", 0777);
    Mkdir("/volume2/pub/x");
    Mkdir("/volume2/other/sec");
    ASSERT_EQ(chown("/volume2/pub/x", qvxtest::kUserUid, qvxtest::kUserGid), 0);
    ASSERT_EQ(symlink("/volume2/other", "/volume2/pub/xl"), 0);
    {
        qvxtest::NameFlipper flipper("/volume2/pub/x", "/volume2/pub/xl");
        ASSERT_TRUE(flipper.Running());
        for (int i = 0; i < 100 && Names("/volume2/other/sec").empty(); ++i) {
            WriteFile("/volume2/@tmp/sec/staged", "the share's");
            Move("/volume1/sec", "/volume2/pub/x/sec", TENV_SHARE_MOVE_FROM_TMP);
        }
    }
    EXPECT_EQ(Names("/volume2/other/sec"), std::vector<std::string>{});
}

TEST_F(ShareMoveTest, RemovalsStayInsideOneFolderOfOneVolume)
{
    WriteFile("/volume2/real/x/keep", "k");
    ASSERT_EQ(symlink("/volume2/real", "/volume2/link"), 0);
    struct Case {
        const char* path;
        int type;
        int rc;
    } cases[] = {
        {"/volume2", 0, -1},        {"/volume2/", 0, -1},       {"/volume2/real/../real", 0, -1},
        {"/volume2/./real", 0, -1}, {"/volume2/link/x", 0, -1}, {"/volume2/link", 0, -1},
        {"/volumeX/real", 0, -1},   {nullptr, 0, -1},           {"/volume2/real", -1, -1},
        {"/volume2/real", 2, 1},  // does nothing
        {"/home/real", 0, 1},     // left alone
        {"/volume2/missing", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path != nullptr ? c.path : "(null)");
        TLIBCErrSetCode(0);
        EXPECT_EQ(SHAREIRemoveDir(c.path, c.type), c.rc);
        if (c.rc < 0) {
            EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        }
        EXPECT_EQ(ReadFile("/volume2/real/x/keep"), "k");
    }
    EXPECT_EQ(TENVShareSetDestFolder("/volume2", 0, 0777), -1);
    EXPECT_EQ(TENVShareSetDestFolder("/volume2/link", 0, 0777), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(ReadFile("/volume2/real/x/keep"), "k");

    EXPECT_EQ(SHAREIRemoveDir("/volume2/real", 0), 1);
    EXPECT_FALSE(PathExists("/volume2/real"));
    // A kept folder stays, a fresh one is emptied.
    WriteFile("/volume2/dest/f", "f");
    EXPECT_EQ(TENVShareSetDestFolder("/volume2/dest", 1, 0777), 0);
    EXPECT_TRUE(PathExists("/volume2/dest/f"));
    EXPECT_EQ(TENVShareSetDestFolder("/volume2/dest", 0, 0777), 0);
    EXPECT_EQ(Names("/volume2/dest"), std::vector<std::string>{});
    EXPECT_EQ(TENVShareSetDestFolder("", 0, 0777), -1);
}

// A folder moved or copied onto or into itself, compared by real path:
// refused before anything is removed or made, except the same folder for a
// move in place through "@tmp" and for a copy onto itself.
TEST_F(ShareMoveTest, AFolderNeverMovesOrCopiesIntoItself)
{
    const std::map<std::string, std::string> tree = {{"/volume2/svc/a.txt", "alpha"},
                                                     {"/volume2/svc/sub/b.txt", "beta"}};
    for (const auto& [path, text] : tree) {
        WriteFile(path, text);
    }
    ASSERT_EQ(symlink("/volume2/svc", "/volume2/lnk"), 0);
    enum Call { kExternal, kMove, kDirect, kCopy };
    struct Case {
        Call call;
        const char* from;
        const char* to;
        int rc;
    } cases[] = {
        {kExternal, "/volume2/svc", "/volume2/svc", -1},
        {kExternal, "/volume2/svc", "/volume2/svc/sub", -1},
        {kExternal, "/volume2/svc/sub", "/volume2/svc", -1},
        {kExternal, "/volume2/svc", "/volume2/lnk", -1},
        {kExternal, "/volume2/svc", "/volume2/svc/sub/../inner", -1},
        {kMove, "/volume2/svc", "/volume2/svc/inner", -1},
        {kMove, "/volume2/svc", "/volume2/lnk/inner", -1},
        {kMove, "/volume2/svc/sub", "/volume2/svc", -1},
        {kDirect, "/volume2/svc", "/volume2/svc", -1},
        {kDirect, "/volume2/svc", "/volume2/svc/sub", -1},
        {kCopy, "/volume2/svc", "/volume2/svc/sub/deeper", -1},
        {kCopy, "/volume2/svc", "/volume2/lnk/inner", -1},
        // The same folder, also spelled another way.
        {kMove, "/volume2/svc", "/volume2/svc", 0},
        {kMove, "/volume2/svc", "/volume2//svc", 0},
        {kCopy, "/volume2/svc", "/volume2/svc", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.to);
        TLIBCErrSetCode(0);
        int rc = -2;
        switch (c.call) {
        case kExternal:
            rc = TENVCopyDirToExternal(c.from, c.to, 0, nullptr);
            break;
        case kMove:
            rc = TENVShareMove(c.from, c.to, TENV_SHARE_MOVE_ALL, nullptr);
            break;
        case kDirect:
            rc = TENVShareMove(c.from, c.to, TENV_SHARE_MOVE_DIRECT, nullptr);
            break;
        case kCopy:
            rc = TENVCopyFileCopyDirectory(c.from, c.to, nullptr);
            break;
        }
        EXPECT_EQ(rc, c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        }
        for (const auto& [path, text] : tree) {
            EXPECT_EQ(ReadFile(path), text) << path;
        }
        EXPECT_EQ(Names("/volume2/svc"), (std::vector<std::string>{"a.txt", "sub"}));
        EXPECT_EQ(Names("/volume2/@tmp"), std::vector<std::string>{});
    }
}

// A move gives up only what its copy carried: what the copy skips (a
// working folder "@tmp", a "._" name that is no companion on ext4, a link)
// stays where it was, with the folders holding it, and one line says how
// many entries were left and where; the files and their metadata arrived.
TEST_F(ShareMoveTest, AMoveLeavesWhatItDidNotCarry)
{
    MoveTargets();
    struct Case {
        Way way;
        const char* to;
    } cases[] = {{Way::kAll, "/volume2/proj"}, {Way::kDirect, "/volume2/enc"}, {Way::kExternal, "/volume2/svc/proj"}};
    const std::map<std::string, std::string> carried = {{"a.txt", "alpha"},
                                                        {"sub/b.txt", "beta"},
                                                        {"sub/@eaDir/b.txt@TenvEAStream", "stream of b"},
                                                        {"sub/@eaDir/b.txt/thumb.jpg", "thumbnail of b"}};
    const std::map<std::string, std::string> skipped = {{"@tmp/work.txt", "work"}, {"._notes.txt", "notes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        for (const auto& tree : {carried, skipped}) {
            for (const auto& [name, text] : tree) {
                WriteFile("/volume3/proj/" + name, text);
            }
        }
        ASSERT_EQ(symlink("a.txt", "/volume3/proj/link"), 0);
        const int rc = MoveAway(c.way, "/volume3/proj", c.to);
        ASSERT_EQ(rc, 0) << std::hex << TLIBCErrGet();
        for (const auto& [name, text] : carried) {
            EXPECT_EQ(ReadFile(std::string(c.to) + "/" + name), text) << name;
        }
        for (const auto& [name, text] : skipped) {
            EXPECT_EQ(ReadFile("/volume3/proj/" + name), text) << name;
        }
        char target[16] = "";
        EXPECT_EQ(readlink("/volume3/proj/link", target, sizeof target), 5);
        EXPECT_EQ(Names("/volume3/proj"), (std::vector<std::string>{"._notes.txt", "@tmp", "link"}));
        EXPECT_NE(SyslogText().find("3 entries that were not moved stay in /volume3/proj"), std::string::npos);
        RunChecked({"rm", "-rf", "/volume3/proj", c.to});
        Mkdir(c.to);
    }
}

// A destination whose metadata folders run out of room: a file whose
// stream, fork or own folder did not arrive is not given up. The move fails
// (0x3B00) and the file keeps its companions at the old path; a plain copy
// still succeeds, its failure logged.
TEST_F(ShareMoveTest, AFileWhoseMetadataDidNotArriveIsNotGivenUp)
{
    MoveTargets();
    const std::map<std::string, std::string> tree = {{"a/f", "data"},
                                                     {"a/@eaDir/f@TenvEAStream", "stream"},
                                                     {"a/@eaDir/f@TenvResource", "fork"},
                                                     {"a/@eaDir/f/thumb.jpg", "thumbnail"}};
    struct Case {
        Way way;  // kAll for TENVCopyFileCopyDirectory
        bool copyOnly;
        const char* to;
    } cases[] = {{Way::kDirect, false, "/volume2/enc"},
                 {Way::kSteps, false, "/volume2/proj"},
                 {Way::kExternal, false, "/volume2/svc/proj"},
                 {Way::kAll, true, "/volume2/copy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        for (const auto& [name, text] : tree) {
            WriteFile("/volume3/proj/" + name, text);
        }
        KDouble::SetRules({"fail call=write path=/volume2/*/a/@eaDir/* errno=ENOSPC"});
        TLIBCErrSetCode(0);
        const int rc = c.copyOnly ? TENVCopyFileCopyDirectory("/volume3/proj", c.to, nullptr)
                                  : MoveAway(c.way, "/volume3/proj", c.to);
        KDouble::SetRules({});
        EXPECT_EQ(rc, c.copyOnly ? 0 : -1);
        if (!c.copyOnly) {
            EXPECT_EQ(TLIBCErrGet(), TENV_ERR_COPY_FAILED);
        }
        for (const auto& [name, text] : tree) {
            EXPECT_EQ(ReadFile("/volume3/proj/" + name), text) << name;
        }
        EXPECT_EQ(Names("/volume2/@tmp"), std::vector<std::string>{});
        RunChecked({"rm", "-rf", "/volume3/proj", c.to});
        Mkdir(c.to);
    }
}

// What users do to a share while its move copies it, from the copy's own
// progress calls: once the first of its two folders is copied whole (both
// files stand at the destination), a file is written into it and its file is
// appended to; and before the copy reaches the other folder, a file stands
// at the destination name of one of its files.
struct DuringCopy {
    std::string src, dst;  // the share and where its copy goes
    bool done = false;
    std::string first, second;  // the folder copied first, the other
} gDuring;

void ChangeTheShare(uint64_t, uint64_t)
{
    if (gDuring.done) {
        return;
    }
    for (const char* d : {"d1", "d2"}) {
        const std::string other = d == std::string("d1") ? "d2" : "d1";
        if (CopyTest::PathExists(gDuring.dst + "/" + d + "/f") &&
            !CopyTest::PathExists(gDuring.dst + "/" + other + "/f")) {
            gDuring.done = true;
            gDuring.first = d;
            gDuring.second = other;
            CopyTest::WriteFile(gDuring.src + "/" + d + "/late.txt", "written after the copy passed");
            CopyTest::WriteFile(gDuring.src + "/" + d + "/f", std::string("file of ") + d + " appended");
            CopyTest::WriteFile(gDuring.dst + "/" + other + "/taken.txt", "stood there first");
        }
    }
}

// A move gives up only what its copy carried as it carried it: a file
// written after the copy passed its folder, a file changed after it was
// copied, and one not written because its destination name was taken stay
// in the old folder; every byte is kept in the old or the new one.
TEST_F(ShareMoveTest, AMoveKeepsWhatChangedOrWasNotWrittenDuringItsCopy)
{
    MoveTargets();
    struct Case {
        Way way;
        const char* to;
        std::string copyTo;  // where the copy goes while it runs
    } cases[] = {
        {Way::kSteps, "/volume2/proj", "/volume2/@tmp/proj"},
        {Way::kDirect, "/volume2/enc", "/volume2/enc"},
        // In a folder of the call's own.
        {Way::kExternal, "/volume2/svc/proj", "/volume2/svc/@tmp/.copy-proj." + std::to_string(getpid()) + "/proj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        for (const char* d : {"d1", "d2"}) {
            WriteFile(std::string("/volume3/proj/") + d + "/f", std::string("file of ") + d);
            WriteFile(std::string("/volume3/proj/") + d + "/taken.txt", std::string("the share's ") + d);
        }
        gDuring = DuringCopy{};
        gDuring.src = "/volume3/proj";
        gDuring.dst = c.copyTo;
        TENV_COPY_OPT opt{};
        opt.pfnProgress = ChangeTheShare;
        const int rc = MoveAway(c.way, "/volume3/proj", c.to, &opt);
        ASSERT_EQ(rc, 0) << std::hex << TLIBCErrGet();
        ASSERT_TRUE(gDuring.done);
        const std::string oldDir = "/volume3/proj/", newDir = std::string(c.to) + "/";
        const std::string& a = gDuring.first;
        const std::string& b = gDuring.second;
        // Carried unchanged: moved.
        EXPECT_EQ(ReadFile(newDir + b + "/f"), "file of " + b);
        EXPECT_FALSE(PathExists(oldDir + b + "/f"));
        EXPECT_EQ(ReadFile(newDir + a + "/taken.txt"), "the share's " + a);
        EXPECT_FALSE(PathExists(oldDir + a + "/taken.txt"));
        // Appended after its copy: the copy has what it read, the old folder
        // the whole file.
        EXPECT_EQ(ReadFile(newDir + a + "/f"), "file of " + a);
        EXPECT_EQ(ReadFile(oldDir + a + "/f"), "file of " + a + " appended");
        // Written after the copy passed: never carried.
        EXPECT_EQ(ReadFile(oldDir + a + "/late.txt"), "written after the copy passed");
        // Its destination name taken: not written, so not given up.
        EXPECT_EQ(ReadFile(newDir + b + "/taken.txt"), "stood there first");
        EXPECT_EQ(ReadFile(oldDir + b + "/taken.txt"), "the share's " + b);
        EXPECT_NE(SyslogText().find("3 entries that were not moved stay in /volume3/proj"), std::string::npos);
        RunChecked({"rm", "-rf", "/volume3/proj", c.to});
        Mkdir(c.to);
    }
}

// A user who rewrites a file in place, to the same length, from the copy's
// own progress call once the copy has read it: the first of the share's two
// files the copy reads (its copy stands).
struct Rewrite {
    std::string src, dst;  // the share and where its copy goes
    std::string name;      // the file rewritten
    time_t changed = 0;    // the second of the rewrite's change time
} gRewrite;

void RewriteAfterItsRead(uint64_t, uint64_t)
{
    for (const char* name : {"a", "b"}) {
        if (!gRewrite.name.empty() || !CopyTest::PathExists(gRewrite.dst + "/" + name)) {
            continue;
        }
        gRewrite.name = name;
        const int fd = open((gRewrite.src + "/" + name).c_str(), O_WRONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && pwrite(fd, "new bytes", 9, 0) == 9 && fstat(fd, &st) == 0) {
            gRewrite.changed = st.st_ctim.tv_sec;
        }
        if (fd >= 0) {
            close(fd);
        }
    }
}

// On a volume whose times are whole seconds (an older ext4 of 128-byte
// inodes), a file rewritten in place to the same length in the second the
// move's copy read it keeps the change time it had: only the moment of the
// read tells the rewrite apart. Every byte is kept in the old or the new
// folder, and a file that did not change in that second moves all the same.
TEST_F(ShareMoveTest, ARewriteInTheSecondOfTheReadIsKept)
{
    Volume("/volume3", 64ULL << 20, {"-I", "128"});
    Mkdir("/volume2/enc");
    struct Case {
        Way way;
        const char* to;
        const char* copyTo;  // where the copy goes while it runs
    } cases[] = {
        {Way::kSteps, "/volume2/proj", "/volume2/@tmp/proj"},
        {Way::kDirect, "/volume2/enc", "/volume2/enc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const std::string oldDir = "/volume3/proj/", newDir = std::string(c.to) + "/";
        // The rewrite must fall in the second of the file's last change:
        // each run starts a second afresh, and one that straddled two
        // seconds is run again.
        bool racy = false;
        for (int run = 0; run < 5 && !racy; ++run) {
            struct timespec now {};
            clock_gettime(CLOCK_REALTIME_COARSE, &now);
            const struct timespec toNext = {0, 1000000000L - now.tv_nsec + 20000000L};
            nanosleep(&toNext, nullptr);
            WriteFile(oldDir + "a", "old bytes");
            WriteFile(oldDir + "b", "old bytes");
            struct stat written {};
            ASSERT_EQ(stat((oldDir + "a").c_str(), &written), 0);
            ASSERT_EQ(written.st_ctim.tv_nsec, 0) << "not a volume of whole seconds";
            gRewrite = Rewrite{};
            gRewrite.src = "/volume3/proj";
            gRewrite.dst = c.copyTo;
            TENV_COPY_OPT opt{};
            opt.pfnProgress = RewriteAfterItsRead;
            ASSERT_EQ(MoveAway(c.way, "/volume3/proj", c.to, &opt), 0) << std::hex << TLIBCErrGet();
            ASSERT_FALSE(gRewrite.name.empty());
            racy = gRewrite.changed == written.st_ctim.tv_sec;
            const std::string& x = gRewrite.name;
            const std::string y = x == "a" ? "b" : "a";
            EXPECT_TRUE(ReadFile(oldDir + x) == "new bytes" || ReadFile(newDir + x) == "new bytes")
                << ReadFile(oldDir + x) << " / " << ReadFile(newDir + x);
            EXPECT_EQ(ReadFile(newDir + y), "old bytes");
            EXPECT_FALSE(PathExists(oldDir + y));
            RunChecked({"rm", "-rf", "/volume3/proj", c.to});
            Mkdir(c.to);
        }
        EXPECT_TRUE(racy) << "no run kept within one second";
    }
}

// A user (uid 1000, a process of their own) who swaps a folder the copy
// writes into for a link to a root-only folder, once the copy's first file
// stands in it.
struct Swap {
    std::string watch;   // the file whose arrival starts the swap
    std::string folder;  // the folder swapped
    bool done = false;
} gSwap;

void SwapForALink(uint64_t, uint64_t)
{
    if (gSwap.done || !CopyTest::PathExists(gSwap.watch)) {
        return;
    }
    gSwap.done = true;
    CopyTest::Run({"setpriv", "--reuid=1000", "--regid=1000", "--clear-groups", "sh", "-c",
                   "mv -T \"$1\" \"$1.aside\" && ln -s /volume2/private \"$1\"", "sh", gSwap.folder});
}

// Nothing a copy writes lands outside it when a user swaps a destination
// folder for a link while the copy runs: the copy's own folders are the
// root's alone until they are done, the staging folder's "@tmp" too, and a
// top folder a user may rename is written through its descriptor.
TEST_F(ShareMoveTest, ADestinationFolderSwappedForALinkTakesNothingOutside)
{
    Mkdir("/volume2/private", 0700);
    Mkdir("/volume2/pub", 0777);
    Mkdir("/volume1/music/sub", 0777);
    chmod("/volume1/music", 0777);
    for (int i = 0; i < 8; ++i) {
        WriteFile("/volume1/music/sub/f" + std::to_string(i), "data " + std::to_string(i), 0666);
    }
    enum Call { kCopy, kStaging };
    struct Case {
        Call call;
        const char* dst;      // the copy's top
        const char* swapped;  // what the user swaps
    } cases[] = {
        {kCopy, "/volume2/pub/music", "/volume2/pub/music/sub"},
        {kCopy, "/volume2/pub/music", "/volume2/pub/music"},
        {kStaging, "/volume2/@tmp/music", "/volume2/@tmp/music/sub"},
        {kStaging, "/volume2/@tmp/music", "/volume2/@tmp/music"},
    };
    // A link a user put above the destination, or above the source, leads
    // into root's folder: refused before anything is made (0x0D00), nothing
    // written there or copied from it. Root's own link is followed.
    WriteFile("/volume2/private/docs/secret", "root's", 0600);
    ASSERT_TRUE(AsUser(1001, [] { return symlink("/volume2/private", "/volume2/pub/in"); }) == 0);
    ASSERT_EQ(symlink("/volume2/pub", "/volume2/rootlink"), 0);
    struct LinkCase {
        bool direct;  // operation 8, else TENVCopyFileCopyDirectory
        const char* src;
        const char* dst;
        int code;  // 0: copied
    } links[] = {
        {true, "/volume1/music", "/volume2/pub/in/music", TLIBC_ERR_BAD_PARAM},
        {false, "/volume1/music", "/volume2/pub/in/music", TLIBC_ERR_BAD_PARAM},
        {false, "/volume2/pub/in/docs", "/volume2/pub/stolen", TLIBC_ERR_BAD_PARAM},
        {false, "/volume1/music", "/volume2/rootlink/music", 0},
    };
    for (const LinkCase& c : links) {
        SCOPED_TRACE(std::string(c.src) + " " + c.dst);
        TLIBCErrSetCode(0);
        const int rc =
            c.direct ? Move(c.src, c.dst, TENV_SHARE_MOVE_DIRECT) : TENVCopyFileCopyDirectory(c.src, c.dst, nullptr);
        EXPECT_EQ(rc, c.code == 0 ? 0 : -1);
        EXPECT_EQ(TLIBCErrGet(), c.code);
        EXPECT_EQ(Names("/volume2/private"), std::vector<std::string>{"docs"});
        EXPECT_FALSE(PathExists("/volume2/pub/stolen"));
        ExpectSourceWhole();
    }
    EXPECT_EQ(ReadFile("/volume2/pub/music/sub/f0"), "data 0");
    RunChecked({"rm", "-rf", "/volume2/pub/music", "/volume2/private/docs"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swapped);
        gSwap = Swap{};
        gSwap.watch = std::string(c.dst) + "/sub/f0";
        gSwap.folder = c.swapped;
        TENV_COPY_OPT opt{};
        opt.pfnProgress = SwapForALink;
        if (c.call == kCopy) {
            EXPECT_EQ(TENVCopyFileCopyDirectory("/volume1/music", c.dst, &opt), 0);
        } else {
            EXPECT_EQ(Move("/volume1/music", "/volume2/music", TENV_SHARE_MOVE_COPY_TMP, &opt), 0);
        }
        EXPECT_TRUE(gSwap.done);
        EXPECT_EQ(Names("/volume2/private"), std::vector<std::string>{});
        ExpectSourceWhole();
        RunChecked({"rm", "-rf", "/volume2/pub/music", "/volume2/pub/music.aside", "/volume2/@tmp"});
    }
}

TEST_F(ShareMoveTest, VolumeRootAndNameOfAPath)
{
    struct Case {
        const char* path;
        const char* usb;  // "support_usb_volume"
        const char* root;
        const char* name;
    } cases[] = {
        {"/volume1/music", "no", "/volume1", "music"},
        {"/volume1/music", "yes", "/volume1", "music"},
        {"/volumeUSB1/usbshare/music", "yes", "/volumeUSB1/usbshare", "music"},
        {"/volumeUSB1/usbshare/music", "no", "/volumeUSB1", "music"},
        {"/volume1", "no", nullptr, "volume1"},
        {"music", "no", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.usb);
        WriteFile("/etc.defaults/tenvinfo.conf", std::string("support_usb_volume=\"") + c.usb + "\"\n");
        char buf[512];
        EXPECT_EQ(SHAREIMoveVolRootGet(c.path, buf, sizeof buf), c.root ? 0 : -1);
        if (c.root != nullptr) {
            EXPECT_STREQ(buf, c.root);
        }
        EXPECT_EQ(SHAREIMoveNameGet(c.path, buf, sizeof buf), c.name ? 0 : -1);
        if (c.name != nullptr) {
            EXPECT_STREQ(buf, c.name);
        }
    }
}

class BlockShareTest : public qvxtest::SharesTest {};

TEST_F(BlockShareTest, BlockedShareIsStoredWrittenAndReloaded)
{
    WriteConf(Section("music", "/volume1/music"));
    TENV_SHARE_DB* db = TENVShareDBOpen();
    ASSERT_NE(db, nullptr);
    TENV_SHARE* share = nullptr;
    ASSERT_EQ(TENVShareDBGet(db, "music", &share), 0);
    EXPECT_EQ(SHAREIBlockShare(db, share, "music"), 0);
    TENVShareDBClose(db);
    TENVShareFree(share);
    EXPECT_EQ(Get("music").flags & TENV_SHARE_FLAG_BLOCKED, TENV_SHARE_FLAG_BLOCKED);
    EXPECT_EQ(SHAREIBlockShare(nullptr, nullptr, nullptr), -1);
}

}  // namespace
