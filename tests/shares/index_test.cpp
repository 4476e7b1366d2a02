// The indexers' switches, the file-index daemon's request, the file-index
// queue and the share's file index, and the media indexer.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "../../shares/index/index_internal.h"
#include "as_user.h"
#include "child_holder.h"
#include "core/err.h"
#include "fileindexd.h"
#include "full_volume.h"
#include "kdouble.h"
#include "loopdev.h"
#include "shares/index.h"
#include "shares_fixture.h"

namespace {

using qvxtest::FileIndexd;
using qvxtest::SharesTest;

// Expected stream paths for share "data": they sit in the volume's @eaDir, in a folder named after
// the share. StreamPaths checks them, and the queue and switch tests read and plant at them.
const char kQueue[] = "/volume1/@eaDir/data/TENV@file_index_queue";
const char kDb[] = "/volume1/@eaDir/data/TENV@.fileindexdb";

// Counts calls to the queue's pause hook. SetUp resets it and installs CountPause, so a test can
// tell how many times an append attempt was repeated.
int gPauses = 0;
void CountPause() { ++gPauses; }

class IndexTest : public SharesTest {
protected:
    // Calls the base SetUp first so its environment exists before the share config is written.
    // Shares: data and usbshare have the file index on, photo has the media index on, and plain
    // and homes have neither. /volume1/data/a.txt is the file most queue cases name.
    void SetUp() override
    {
        SharesTest::SetUp();
        AddIndexSwitches();
        WriteConf(Section("data", "/volume1/data", "\tfileindex=yes\n") + Section("plain", "/volume1/plain") +
                  Section("photo", "/volume1/photo", "\tmediaindex=yes\n") + Section("homes", "/volume1/homes") +
                  Section("usbshare", "/volumeUSB1/usbshare", "\tfileindex=yes\n"));
        for (const char* dir : {"/volume1/data/dir", "/volume1/plain", "/volume1/photo", "/volume1/@eaDir/data"}) {
            MakeDirs(dir);
        }
        WriteFile("/volume1/data/a.txt", "a");
        gPauses = 0;
        qvx::shares::IndexSetQueuePause(CountPause);
    }
    // Removes the pause hook so no later test inherits a counter. Returns to "/" because several
    // cases chdir into the volume's folders.
    void TearDown() override
    {
        qvx::shares::IndexSetQueuePause(nullptr);
        chdir("/");
        SharesTest::TearDown();
    }
    // An ASSERT here only returns from this helper. The calling test carries on, but the failure
    // is still recorded with the folder's name.
    static void MakeDirs(const std::string& dir) { ASSERT_EQ(Run({"mkdir", "-p", dir}).exitCode, 0) << dir; }
    // Clears the error code first, so TLIBCErrGet afterwards reflects only this call.
    static int Add(const char* path, const char* path2, int mode)
    {
        TLIBCErrSetCode(0);
        return TENVIndexFindexAdd(path, path2, mode);
    }
};

// With the fixture's settings, the file-index switch and the media switch both load as on (1).
TEST_F(IndexTest, SwitchesIgnoreCaseAndAnyMediaServiceCounts)
{
    EXPECT_EQ(TENVIndexSupportLoad(), 1);
    EXPECT_EQ(TENVIndexIsMediaSupported(), 1);
}

// Each case sets the fake daemon's next answer, then checks the return and error code. The daemon
// records each request as "<op> <name>": START is recorded as 0 and STOP as 1. Answers "0" and "7"
// both give 0, while "-1" gives -1 with no error code. A null name is sent as empty. A daemon that
// closes without answering gives TLIBC_ERR_READ.
TEST_F(IndexTest, NotifySendsTheRequestAndJudgesTheAnswer)
{
    const std::string longName(500, 'n');
    struct Case {
        const char* answer;
        const char* name;
        int op;
        int ret;
        int err;
        std::string recorded;
    } cases[] = {
        {"0", "data", TENV_FINDEX_START, 0, 0, "0 data"},
        {"7", "data", TENV_FINDEX_STOP, 0, 0, "1 data"},
        {"-1", "photo", TENV_FINDEX_START, -1, 0, "0 photo"},
        {"0", nullptr, TENV_FINDEX_STOP, 0, 0, "1 "},
        // The name keeps its NUL inside the 493 bytes.
        {"0", longName.c_str(), TENV_FINDEX_START, 0, 0, "0 " + std::string(492, 'n')},
        {"close", "data", TENV_FINDEX_START, -1, TLIBC_ERR_READ, "0 data"},
    };
    // One daemon serves every case, so Requests() at the end holds all six requests in case order.
    FileIndexd daemon;
    std::vector<std::string> want;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        FileIndexd::Answer(c.answer);
        // Reset so the cases that expect err 0 prove the call set nothing.
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVIndexFindexNotify(c.name, c.op), c.ret);
        EXPECT_EQ(TLIBCErrGet(), c.err);
        want.push_back(c.recorded);
    }
    EXPECT_EQ(FileIndexd::Requests(), want);
}

// No FileIndexd exists here, so the connect itself fails and is reported as TLIBC_ERR_OPEN.
TEST_F(IndexTest, NotifyWithoutDaemonFailsToConnect)
{
    EXPECT_EQ(TENVIndexFindexNotify("data", TENV_FINDEX_START), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
}

// The request still reaches the daemon and is recorded. The caller stops waiting for the answer
// and reports TLIBC_ERR_TIMEOUT.
TEST_F(IndexTest, NotifyGivesUpOnASilentDaemon)
{
    FileIndexd daemon;
    FileIndexd::Answer("silent");
    EXPECT_EQ(TENVIndexFindexNotify("data", TENV_FINDEX_STOP), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_TIMEOUT);
    EXPECT_EQ(FileIndexd::Requests(), (std::vector<std::string>{"1 data"}));
}

// A socket a user made at the daemon's name while the daemon is down is not
// the daemon: its answer is not taken, nor is the request handed to it. And a
// listener that takes no connection at all (its queue full) holds the caller
// no longer than a silent daemon would.
TEST_F(IndexTest, NotifyTakesOnlyRootsDaemonAndGivesUpOnAFullQueue)
{
    // The child writes one byte only after its bind and listen succeed, so the parent's notify
    // starts only once the user's socket exists.
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    // The child becomes a non-root user and exits with 126 if it cannot.
    const pid_t user = fork();
    if (user == 0) {
        if (!qvxtest::BecomeUser()) {
            _exit(126);
        }
        // Binds at the name the notify call connects to. As the owner is not root, the call must
        // refuse this socket.
        qvx::Fd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", "/tmp/fileindexd.sck");
        if (bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            listen(listener.get(), 4) != 0 || write(ready[1], "r", 1) != 1) {
            _exit(1);
        }
        // Accepts forever and answers any request with four zero bytes. The loop ends only at the
        // SIGKILL below.
        for (;;) {
            qvx::Fd peer(accept(listener.get(), nullptr, nullptr));
            // Sized to the request struct, so one read takes a whole request.
            char request[sizeof(TENV_FINDEX_NOTIFY)];
            if (peer && read(peer.get(), request, sizeof(request)) > 0) {
                const unsigned char yes[4] = {0, 0, 0, 0};
                (void)!write(peer.get(), yes, sizeof(yes));
            }
        }
    }
    // Closing the write end here means the read returns 0 if the child dies before writing. The
    // ASSERT then fails instead of blocking.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    TLIBCErrSetCode(0);
    // Although a listener is there and would answer, the call reports TLIBC_ERR_OPEN and sends
    // nothing to it.
    EXPECT_EQ(TENVIndexFindexNotify("data", TENV_FINDEX_START), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
    // Kill and reap the user's listener, then remove its socket so root can bind the same name
    // below.
    kill(user, SIGKILL);
    waitpid(user, nullptr, 0);
    unlink("/tmp/fileindexd.sck");

    // Root's own listener never accepts, with backlog 0. The nonblocking connect below takes the
    // queue's room, so the caller's connection has none.
    qvx::Fd daemon(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", "/tmp/fileindexd.sck");
    ASSERT_EQ(bind(daemon.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(daemon.get(), 0), 0);
    qvx::Fd waiting(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ASSERT_EQ(connect(waiting.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // Flush stdio before fork, so buffered test output is not written twice.
    fflush(nullptr);
    const pid_t caller = fork();
    if (caller == 0) {
        // If the call hangs, the alarm ends the child by a signal. The status check then fails
        // instead of the test hanging. Exit 0 only for -1 with TLIBC_ERR_OPEN.
        alarm(60);
        _exit(TENVIndexFindexNotify("data", TENV_FINDEX_STOP) == -1 && TLIBCErrGet() == TLIBC_ERR_OPEN ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(caller, &status, 0), caller);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    unlink("/tmp/fileindexd.sck");
}

// "DATA" finds the share "data", and the returned path uses the configured name. The return value
// is the path's length. A 20-byte buffer is too short and gives -1.
TEST_F(IndexTest, StreamPathsLieInTheVolumesEaDirUnderTheShareName)
{
    char buf[4096];
    EXPECT_EQ(TENVShareFindexDBPathGet("DATA", buf, sizeof(buf)), static_cast<int>(strlen(kDb)));
    EXPECT_STREQ(buf, kDb);
    EXPECT_EQ(TENVShareFindexQueuePathGet("data", buf, sizeof(buf)), static_cast<int>(strlen(kQueue)));
    EXPECT_STREQ(buf, kQueue);
    EXPECT_EQ(TENVShareFindexQueuePathGet("data", buf, 20), -1);
    EXPECT_EQ(TENVShareFindexDBPathGet("nosuch", buf, sizeof(buf)), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_NO_SHARE);
    EXPECT_EQ(TENVShareFindexDBPathGet(nullptr, buf, sizeof(buf)), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

// Each record is a mode letter, ':', the path relative to the share root, and '\n'; a rename gives
// new then old. Letters: a add, d delete, A add tree, N rename, U update, D delete tree. NONE
// returns 0 and writes nothing.
TEST_F(IndexTest, QueueRecordsAndTheirRefusals)
{
    // A link to the share folder. Paths through it must be queued as the share's own.
    ASSERT_EQ(symlink("/volume1/data", "/volume1/link"), 0);
    // A real folder whose name holds a line end, reached through the link /volume1/nl. The
    // resolved path must be refused, not only a path the caller typed.
    MakeDirs("/volume1/data/nl\nd:a.txt");
    WriteFile("/volume1/data/nl\nd:a.txt/f", "f");
    ASSERT_EQ(symlink("/volume1/data/nl\nd:a.txt", "/volume1/nl"), 0);
    struct Case {
        const char* cwd;  // nullptr: stay
        const char* path;
        const char* path2;
        int mode;
        int ret;
        int err;
        const char* queued;
    } cases[] = {
        {nullptr, "/volume1/data/a.txt", nullptr, TENV_INDEX_ADD, 0, 0, "a:a.txt\n"},
        {nullptr, "/volume1/data/gone.txt", nullptr, TENV_INDEX_DELETE, 0, 0, "d:gone.txt\n"},
        {nullptr, "/volume1/data/dir", nullptr, TENV_INDEX_ADD_TREE, 0, 0, "A:dir\n"},
        {nullptr, "/volume1/data/b.txt", "/volume1/data/a.txt", TENV_INDEX_RENAME, 0, 0, "N:b.txt:a.txt\n"},
        {nullptr, "/volume1/data/a.txt", nullptr, TENV_INDEX_UPDATE, 0, 0, "U:a.txt\n"},
        {nullptr, "/volume1/data/dir", nullptr, TENV_INDEX_DELETE_TREE, 0, 0, "D:dir\n"},
        {nullptr, "/volume1/data/a.txt", nullptr, TENV_INDEX_NONE, 0, 0, ""},
        // Relative paths and links end up as the share's own paths.
        {"/volume1/data", "./dir/f", nullptr, TENV_INDEX_ADD, 0, 0, "a:dir/f\n"},
        {"/volume1/data/dir", "f", nullptr, TENV_INDEX_ADD, 0, 0, "a:dir/f\n"},
        {nullptr, "/volume1/link/a.txt", nullptr, TENV_INDEX_ADD, 0, 0, "a:a.txt\n"},
        // Into the recycle bin: the old path leaves the index; out: the new
        // one enters it; within it: nothing.
        {nullptr, "/volume1/data/#recycle/a.txt", "/volume1/data/a.txt", TENV_INDEX_RENAME, 0, 0, "D:a.txt\n"},
        {nullptr, "/volume1/data/a.txt", "/volume1/data/#recycle/a.txt", TENV_INDEX_RENAME, 0, 0, "A:a.txt\n"},
        {nullptr, "/volume1/data/#recycle/b", "/volume1/data/#recycle/a", TENV_INDEX_RENAME, -1, TLIBC_ERR_BAD_PARAM,
         ""},
        {nullptr, "/volume1/data/#recycle", nullptr, TENV_INDEX_DELETE, -1, TLIBC_ERR_BAD_PARAM, ""},
        {nullptr, "/volume1/data/#recycle/a.txt", nullptr, TENV_INDEX_ADD, -1, TLIBC_ERR_BAD_PARAM, ""},
        {nullptr, "/volume1/data/#recyclebin/a", nullptr, TENV_INDEX_ADD, 0, 0, "a:#recyclebin/a\n"},
        {nullptr, "/volume1/data/dir/#recycle/a", nullptr, TENV_INDEX_ADD, 0, 0, "a:dir/#recycle/a\n"},
        // A line end would split the record in two: the path is not queued,
        // whether it comes from the caller or from a link it resolves through.
        // Any other byte, ':' included, is the file's own.
        {nullptr, "/volume1/data/evil\nd:precious.doc", nullptr, TENV_INDEX_ADD, -1, TLIBC_ERR_BAD_PARAM, ""},
        {nullptr, "/volume1/data/evil\rd:precious.doc", nullptr, TENV_INDEX_DELETE, -1, TLIBC_ERR_BAD_PARAM, ""},
        {nullptr, "/volume1/data/b.txt", "/volume1/data/x\nR:", TENV_INDEX_RENAME, -1, TLIBC_ERR_BAD_PARAM, ""},
        {nullptr, "/volume1/data/x\nd:a.txt", "/volume1/data/a.txt", TENV_INDEX_RENAME, -1, TLIBC_ERR_BAD_PARAM, ""},
        {nullptr, "/volume1/nl/f", nullptr, TENV_INDEX_ADD, -1, TLIBC_ERR_BAD_PARAM, ""},
        {nullptr, "/volume1/data/a:b \t\x01c", nullptr, TENV_INDEX_ADD, 0, 0, "a:a:b \t\x01c\n"},
        // Paths the index never holds.
        {nullptr, "/volume1/data/@eaDir/x", nullptr, TENV_INDEX_ADD, -1, TLIBC_ERR_BAD_PARAM, ""},
        {nullptr, "/volume1/data/dir/.DS_Store", nullptr, TENV_INDEX_ADD, -1, TLIBC_ERR_BAD_PARAM, ""},
        {nullptr, "/volumeUSB1/usbshare/x", nullptr, TENV_INDEX_ADD, -1, TLIBC_ERR_BAD_PARAM, ""},
        {nullptr, "/volume1/", nullptr, TENV_INDEX_ADD, -1, TLIBC_ERR_BAD_PARAM, ""},
        {nullptr, "/volume10/", nullptr, TENV_INDEX_ADD, -1, TLIBC_ERR_BAD_PARAM, ""},
        {nullptr, "/volume10/x", nullptr, TENV_INDEX_ADD, -1, TENV_ERR_NO_SHARE, ""},
        {nullptr, "/volumeX/data/x", nullptr, TENV_INDEX_ADD, -1, TLIBC_ERR_BAD_PARAM, ""},
        {nullptr, "/volume1/plain/x", nullptr, TENV_INDEX_ADD, -1, TENV_ERR_NO_SHARE_INDEX, ""},
        {nullptr, "/volume1/data/b", nullptr, TENV_INDEX_RENAME, -1, TLIBC_ERR_BAD_PARAM, ""},
        {nullptr, nullptr, nullptr, TENV_INDEX_ADD, -1, TLIBC_ERR_BAD_PARAM, ""},
    };
    // Each case starts with the queue removed, so the read below shows only this call's record.
    // Cases expecting "" rely on an empty read of the missing file.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path ? c.path : "(null)") + " mode " + std::to_string(c.mode));
        unlink(kQueue);
        if (c.cwd != nullptr) {
            ASSERT_EQ(chdir(c.cwd), 0);
        }
        // The error code is compared only on failure. Success cases are checked by the queue's
        // contents alone.
        EXPECT_EQ(Add(c.path, c.path2, c.mode), c.ret);
        if (c.ret != 0) {
            EXPECT_EQ(TLIBCErrGet(), c.err);
        }
        EXPECT_EQ(ReadFile(kQueue), c.queued);
        // Back to "/" so a later case's relative path is not resolved from this case's folder.
        ASSERT_EQ(chdir("/"), 0);
    }
    // No accepted case needed a second attempt.
    EXPECT_EQ(gPauses, 0);
}

// With umask 0 the created queue is 0777. The second call appends after the first record rather
// than replacing it.
TEST_F(IndexTest, QueueIsCreatedOpenToAllAndAppendedTo)
{
    umask(0);
    EXPECT_EQ(Add("/volume1/data/a.txt", nullptr, TENV_INDEX_ADD), 0);
    EXPECT_EQ(Add("/volume1/data/dir", nullptr, TENV_INDEX_DELETE_TREE), 0);
    umask(022);
    EXPECT_EQ(ReadFile(kQueue), "a:a.txt\nD:dir\n");
    struct stat st;
    ASSERT_EQ(stat(kQueue, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777U);
}

// A second REBUILD is skipped while "R:" is already queued. The daemon's working copy (".tmp") is
// checked too, and a lowercase "r:" there also counts.
TEST_F(IndexTest, RebuildIsQueuedOnce)
{
    EXPECT_EQ(Add("/volume1/data", nullptr, TENV_INDEX_REBUILD), 0);
    EXPECT_EQ(Add("/volume1/data/a.txt", nullptr, TENV_INDEX_ADD), 0);
    EXPECT_EQ(Add("/volume1/data", nullptr, TENV_INDEX_REBUILD), 0);
    EXPECT_EQ(ReadFile(kQueue), "R:\na:a.txt\n");
    // The daemon's working copy counts too, in any case.
    WriteFile(kQueue, "a:x\n");
    WriteFile(std::string(kQueue) + ".tmp", "d:y\nr:\n");
    EXPECT_EQ(Add("/volume1/data", nullptr, TENV_INDEX_REBUILD), 0);
    EXPECT_EQ(ReadFile(kQueue), "a:x\n");
    // A line ending in "r:" counts as a queued rebuild. "a:R:x" in the queue does not, so once
    // ".tmp" is gone a new "R:" is appended after it.
    WriteFile(std::string(kQueue) + ".tmp", "d:r:\n");  // a path ending in "r:" reads as one too
    WriteFile(kQueue, "a:R:x\n");
    EXPECT_EQ(Add("/volume1/data", nullptr, TENV_INDEX_REBUILD), 0);
    EXPECT_EQ(ReadFile(kQueue), "a:R:x\n");
    unlink((std::string(kQueue) + ".tmp").c_str());
    EXPECT_EQ(Add("/volume1/data", nullptr, TENV_INDEX_REBUILD), 0);
    EXPECT_EQ(ReadFile(kQueue), "a:R:x\nR:\n");
    EXPECT_EQ(gPauses, 0);
}

// The queue's folder appears while the call waits: the next attempt writes.
void MakeQueueDirOnThirdPause()
{
    // At the third pause the missing folder appears, so the fourth attempt creates the queue and
    // writes the record.
    if (++gPauses == 3) {
        mkdir("/volume1/@eaDir/data", 0777);
    }
}

// With the queue's folder gone, the call makes 16 attempts with 15 pauses between them. It then
// fails with TLIBC_ERR_OPEN and logs the queue's path.
TEST_F(IndexTest, QueueThatCannotBeCreatedIsRetriedSixteenTimes)
{
    ASSERT_EQ(rmdir("/volume1/@eaDir/data"), 0);
    EXPECT_EQ(Add("/volume1/data/a.txt", nullptr, TENV_INDEX_ADD), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
    EXPECT_EQ(gPauses, 15);
    EXPECT_NE(SyslogText().find("Failed to open " + std::string(kQueue)), std::string::npos);

    // Second run: the hook creates the folder, so the call succeeds after exactly 3 pauses.
    gPauses = 0;
    qvx::shares::IndexSetQueuePause(MakeQueueDirOnThirdPause);
    EXPECT_EQ(Add("/volume1/data/a.txt", nullptr, TENV_INDEX_ADD), 0);
    EXPECT_EQ(gPauses, 3);
    EXPECT_EQ(ReadFile(kQueue), "a:a.txt\n");
}

// The companion folders are open to all on the appliance; a folder of
// root's where a user's things must never be written through.
void OpenCompanionsToAll()
{
    // @eaDir and the share's queue folder become writable by anyone. rootonly (0700) is a root
    // folder that links may point into. mine lets the user keep hard links and moved folders.
    // chmod follows mkdir because umask may strip bits.
    ASSERT_EQ(chmod("/volume1/@eaDir", 0777), 0);
    ASSERT_EQ(chmod("/volume1/@eaDir/data", 0777), 0);
    ASSERT_EQ(mkdir("/volume1/rootonly", 0700), 0);
    ASSERT_EQ(mkdir("/volume1/data/mine", 0777), 0);
    ASSERT_EQ(chmod("/volume1/data/mine", 0777), 0);
}

// What another user puts at the queue's name is never written to: a link or
// their own file is replaced by root's queue, which gets the record; a FIFO
// or a folder refuses the call at once.
TEST_F(IndexTest, AnotherUsersThingAtTheQueueNameIsNeverWrittenTo)
{
    // For each case: clear the name, let the user plant something there, call Add, then check what
    // stands at the queue's name.
    OpenCompanionsToAll();
    struct Case {
        const char* what;
        std::function<int()> plant;  // run as the user
        int rc;
        int err;
    } cases[] = {
        {"a link to a missing file of root's", [] { return symlink("/volume1/rootonly/q", kQueue); }, 0, 0},
        {"their own file, linked in their folder too",
         [] {
             // The user's file holds "mine\n" and is also hard-linked at mine/q. Writing into it
             // in place would change mine/q, which is checked after the loop.
             qvx::Fd fd(open(kQueue, O_WRONLY | O_CREAT | O_EXCL, 0666));
             return fd && write(fd.get(), "mine\n", 5) == 5 && link(kQueue, "/volume1/data/mine/q") == 0 ? 0 : 1;
         },
         0, 0},
        {"a FIFO", [] { return mkfifo(kQueue, 0666); }, -1, TLIBC_ERR_OPEN},
        {"a folder", [] { return mkdir(kQueue, 0777); }, -1, TLIBC_ERR_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // rm -rf because a plant can leave a folder or a FIFO behind.
        RunChecked({"rm", "-rf", kQueue});
        ASSERT_TRUE(qvxtest::AsUser(c.plant));
        EXPECT_EQ(Add("/volume1/data/a.txt", nullptr, TENV_INDEX_ADD), c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(TLIBCErrGet(), c.err);
        }
        // On success the name holds a root-owned regular file with only the new record, so the
        // user's file was replaced, not appended to. On failure, whatever the user planted is
        // still there.
        struct stat st {};
        ASSERT_EQ(lstat(kQueue, &st), 0);
        if (c.rc == 0) {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, 0U);
            EXPECT_EQ(ReadFile(kQueue), "a:a.txt\n");
        } else {
            EXPECT_FALSE(S_ISREG(st.st_mode));
        }
    }
    // Nothing was created through the link, and the user's hard-linked copy is untouched.
    EXPECT_FALSE(PathExists("/volume1/rootonly/q"));
    EXPECT_EQ(ReadFile("/volume1/data/mine/q"), "mine\n");
    EXPECT_EQ(gPauses, 0);
}

// Set only while root's holder should let go. ReleaseOnThirdPause frees the lock at the third
// pause, so the fourth attempt finds the queue unlocked.
qvxtest::ChildHolder* gHolder = nullptr;
void ReleaseOnThirdPause()
{
    if (++gPauses == 3 && gHolder != nullptr) {
        gHolder->Release();
    }
}

// A lock on the queue is waited for within the attempts: the daemon's,
// released meanwhile, lets the record in; one a user takes on the queue
// (anyone may open it) and keeps makes the call give up, never hang.
TEST_F(IndexTest, AppendWaitsForTheQueuesLockWithinItsAttempts)
{
    // Daemon case: root's lock is released at the third pause, so the record is written after 3
    // pauses. User case: the lock is never released, so all 16 attempts and 15 pauses pass, and
    // the call fails with TLIBC_ERR_LOCK, leaving the queue empty.
    OpenCompanionsToAll();
    struct Case {
        const char* who;
        bool user;
        int rc;
        int err;
        int pauses;
        const char* queued;
    } cases[] = {
        {"the daemon", false, 0, 0, 3, "a:a.txt\n"},
        {"a user", true, -1, TLIBC_ERR_LOCK, 15, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        // An empty queue with mode 0777, so the user child can open it to lock it.
        ASSERT_TRUE(WriteFile(kQueue, "", 0777));
        // The lambda gives 0 only when it opened the queue and took the exclusive flock. In the
        // user case it first becomes the user and gives 1 if that fails.
        qvxtest::ChildHolder holder([&c] {
            int fd = c.user && !qvxtest::BecomeUser() ? -1 : open(kQueue, O_RDONLY);
            return fd >= 0 && flock(fd, LOCK_EX) == 0 ? 0 : 1;
        });
        ASSERT_EQ(holder.rc(), 0);
        gPauses = 0;
        gHolder = c.user ? nullptr : &holder;
        qvx::shares::IndexSetQueuePause(ReleaseOnThirdPause);
        EXPECT_EQ(Add("/volume1/data/a.txt", nullptr, TENV_INDEX_ADD), c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(TLIBCErrGet(), c.err);
        }
        EXPECT_EQ(gPauses, c.pauses);
        EXPECT_EQ(ReadFile(kQueue), c.queued);
        // Cleared so the hook never reaches a holder that has gone out of scope.
        gHolder = nullptr;
    }
}

// A record that runs out of room leaves nothing of itself behind: the queue
// holds whole records only, and the next one starts on a line of its own.
TEST_F(IndexTest, QueueOnAFullVolumeHoldsWholeRecordsOnly)
{
    // An 8 MiB ext4 image mounted over /volume1, so the queue lies on a volume that can be filled.
    ASSERT_TRUE(qvxtest::MakeImage("/tmp/full.img", 8 << 20, "ext4"));
    qvxtest::LoopDevice dev;
    ASSERT_TRUE(dev.Attach("/tmp/full.img"));
    ASSERT_TRUE(dev.Mount("/volume1"));
    MakeDirs("/volume1/data");
    MakeDirs("/volume1/@eaDir/data");
    // The queue's last block all but full, then no block left anywhere.
    std::string queued;
    // Builds 1008 records of "a:x\n": 4032 bytes, leaving 64 bytes free in the queue's 4096-byte
    // block.
    while (queued.size() < 4096 - 64) {
        queued += "a:x\n";
    }
    ASSERT_TRUE(WriteFile(kQueue, queued));
    qvxtest::FillVolume("/volume1/filler");
    std::string longPath = "/volume1/data";
    // Six 230-byte components. The record is "a:" plus the 1385-byte relative path plus '\n', 1388
    // bytes in all. That is far more than the 64 bytes left, so the write runs out of room
    // partway.
    for (int i = 0; i < 6; ++i) {
        longPath += "/" + std::string(230, 'L');
    }
    EXPECT_EQ(Add(longPath.c_str(), nullptr, TENV_INDEX_ADD), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_WRITE);
    // The failed record left no partial bytes: the queue still equals its content before the call.
    EXPECT_TRUE(ReadFile(kQueue) == queued);
    ASSERT_EQ(unlink("/volume1/filler"), 0);
    // With room again, the next record starts right after the last whole one.
    EXPECT_EQ(Add("/volume1/data/next", nullptr, TENV_INDEX_ADD), 0);
    EXPECT_TRUE(ReadFile(kQueue) == queued + "a:next\n");
    // Unmount so later tests see the original /volume1 again.
    umount("/volume1");
}

// Each rule sets statfs's answer for /volume1. 10485759 one-byte blocks give 0. 10485760 bytes, as
// 1×10485760 or 4096×2560, give 1. A statfs failure gives -1 with TLIBC_ERR_STAT. A path on no
// mounted volume gives TLIBC_ERR_VOL_NOT_MOUNTED.
TEST_F(IndexTest, SpaceForTheIndexIsMoreThanTenMiBLessOneByte)
{
    struct Case {
        const char* sharePath;
        const char* rule;
        int ret;
        int err;
    } cases[] = {
        {"/volume1/data", "statfs mount=/volume1 bsize=1 bavail=10485759", 0, 0},
        {"/volume1/data", "statfs mount=/volume1 bsize=1 bavail=10485760", 1, 0},
        {"/volume1/data", "statfs mount=/volume1 bsize=4096 bavail=2560", 1, 0},
        {"/volume1/data", "fail call=statfs path=/volume1 errno=EIO", -1, TLIBC_ERR_STAT},
        {"/nowhere/data", "", -1, TENV_ERR_VOL_NOT_MOUNTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        qvxtest::KDouble::SetRules({c.rule});
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVIndexFindexIsSpaceEnough(c.sharePath), c.ret);
        EXPECT_EQ(TLIBCErrGet(), c.err);
    }
}

// The names of the tables of a database, read with the C library.
std::vector<std::string> Tables(const std::string& path)
{
    // Returns an empty list if the database cannot be opened. sqlite3_close is called either way,
    // since a failed open may still allocate a handle, and closing null does nothing.
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name",
            [](void* out, int, char** values, char**) {
                // Each result row holds one column, the table's name.
                static_cast<std::vector<std::string>*>(out)->push_back(values[0]);
                return 0;
            },
            &names, nullptr);
    }
    sqlite3_close(db);
    return names;
}

// In a shell, the share's name would create a file named "pwned". The checks at the end show
// neither /volume1 (the cwd) nor / got one. A regular file stands where the share's @eaDir folder
// goes and must give way to a folder.
TEST_F(IndexTest, SwitchingOnMakesTheDatabaseQueuesARebuildAndStartsTheDaemon)
{
    // A path that would leave a file behind if a shell read it.
    const std::string share = "/volume1/upd@te it's $(:>pwned)";
    const std::string eadir = "/volume1/@eaDir/upd@te it's $(:>pwned)";
    AppendFile(TENV_SHARE_CONF, Section("odd", share, "\tfileindex=yes\n"));
    MakeDirs(share);
    // Something that is not a folder stands where the database's folder goes.
    WriteFile(eadir, "stale");
    const std::string schema = "CREATE TABLE files(path TEXT);\nCREATE TABLE meta(k TEXT, v TEXT);\n";
    WriteFile(TENV_FINDEX_SCHEMA, schema);
    FileIndexd daemon;
    // The cwd is set so a shell-made relative "pwned" would land in /volume1, where it is looked
    // for.
    ASSERT_EQ(chdir("/volume1"), 0);

    EXPECT_EQ(TENVShareFindexSet(TENV_FINDEX_ON, "odd"), 0);
    const std::string db = eadir + "/TENV@.fileindexdb";
    // The schema file is fed to sqlite3, so the database holds exactly its two tables and is
    // opened to all (0777).
    EXPECT_EQ(Tables(db), (std::vector<std::string>{"files", "meta"}));
    struct stat st;
    ASSERT_EQ(stat(db.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777U);
    // The tool builds it in a private folder of root's, never in the folder
    // anyone may write.
    const std::vector<std::vector<std::string>> built = ToolArgvs("sqlite3");
    ASSERT_EQ(built.size(), 1U);
    ASSERT_EQ(built[0].size(), 1U);
    EXPECT_EQ(built[0][0].rfind("/tmp/", 0), 0U);
    EXPECT_FALSE(PathExists(built[0][0]));
    EXPECT_EQ(ToolInputs("sqlite3"), (std::vector<std::string>{schema}));
    // The ACL tool is called once with -set-eadir-acl, naming the share's @eaDir folder.
    ASSERT_EQ(ToolArgvs("tenvacltool").size(), 1u);
    EXPECT_EQ(ToolArgvs("tenvacltool")[0][0], "-set-eadir-acl");
    EXPECT_EQ(ToolRecords("tenvacltool", "names"), std::vector<std::string>{PathId(eadir)});
    // Switching on queues a rebuild and sends START ("0") for the share.
    EXPECT_EQ(ReadFile(eadir + "/TENV@file_index_queue"), "R:\n");
    EXPECT_EQ(FileIndexd::Requests(), (std::vector<std::string>{"0 odd"}));
    EXPECT_FALSE(PathExists("/volume1/pwned"));
    EXPECT_FALSE(PathExists("/pwned"));

    // Again: the old database goes, a fresh one comes; "R:" is still queued.
    EXPECT_EQ(TENVShareFindexSet(TENV_FINDEX_ON, "odd"), 0);
    EXPECT_EQ(Tables(db), (std::vector<std::string>{"files", "meta"}));
    EXPECT_EQ(ReadFile(eadir + "/TENV@file_index_queue"), "R:\n");
}

// What another user puts at the database's names, or in place of its
// folder, gets no root file made through it and nothing opened to all: the
// folder is root's again, the database root's own new file.
TEST_F(IndexTest, SwitchingOnMakesNothingThroughAnotherUsersThings)
{
    // Makes the folders the plants need. rootonly/f is root's 0600 file, which no link may alter
    // or open up.
    OpenCompanionsToAll();
    ASSERT_TRUE(WriteFile("/volume1/rootonly/f", "root's", 0600));
    WriteFile(TENV_FINDEX_SCHEMA, "CREATE TABLE files(path TEXT);\n");
    const std::string dir = "/volume1/@eaDir/data";
    struct Case {
        const char* what;
        std::function<int()> plant;  // run as the user
        int rc;
    } cases[] = {
        {"a link to a missing file", [] { return symlink("/volume1/rootonly/new", kDb); }, 0},
        {"a link to root's file", [] { return symlink("/volume1/rootonly/f", kDb); }, 0},
        {"a link at the journal's name",
         [] { return symlink("/volume1/rootonly/journal", (std::string(kDb) + "-journal").c_str()); }, 0},
        {"their folder in the folder's place",
         [&dir] {
             return rename(dir.c_str(), "/volume1/data/mine/aside") == 0 && mkdir(dir.c_str(), 0777) == 0
                        ? symlink("/volume1/rootonly/new", kDb)
                        : 1;
         },
         0},
        {"a link in the folder's place",
         [&dir] {
             return rename(dir.c_str(), "/volume1/data/mine/aside2") == 0 ? symlink("/volume1/rootonly", dir.c_str())
                                                                          : 1;
         },
         0},
        {"their folder at the database's name", [] { return mkdir(kDb, 0777); }, -1},
    };
    FileIndexd daemon;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no database and the folder writable again, whatever the previous
        // call left, so the user can plant.
        RunChecked({"rm", "-rf", kDb});
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
        ASSERT_TRUE(qvxtest::AsUser(c.plant));
        EXPECT_EQ(TENVShareFindexSet(TENV_FINDEX_ON, "data"), c.rc);
        // After every case the folder is a root-owned directory. On success the database is a new
        // root-owned regular file (0777) built from the schema.
        struct stat st {};
        ASSERT_EQ(lstat(dir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, 0U);
        if (c.rc == 0) {
            ASSERT_EQ(lstat(kDb, &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, 0U);
            EXPECT_EQ(st.st_mode & 07777, 0777U);
            EXPECT_EQ(Tables(kDb), std::vector<std::string>{"files"});
        }
        // Whatever a link pointed at is unchanged: root's file keeps its mode and content, and no
        // file appears in rootonly.
        struct stat f {};
        ASSERT_EQ(stat("/volume1/rootonly/f", &f), 0);
        EXPECT_EQ(f.st_mode & 07777, 0600U);
        EXPECT_EQ(ReadFile("/volume1/rootonly/f"), "root's");
        EXPECT_FALSE(PathExists("/volume1/rootonly/new"));
        EXPECT_FALSE(PathExists("/volume1/rootonly/journal"));
        EXPECT_FALSE(PathExists("/volume1/rootonly/" TENV_FINDEX_DB));
    }
}

TEST_F(IndexTest, SwitchingOffStopsTheDaemonAndRemovesItsFiles)
{
    const std::string q(kQueue), d(kDb);
    // Plants the database, its journal, the queue and the daemon's working copy. Switching off
    // must remove all four.
    for (const std::string& f : {d, d + "-journal", q, q + ".tmp"}) {
        WriteFile(f, "x");
    }
    FileIndexd daemon;
    EXPECT_EQ(TENVShareFindexSet(TENV_FINDEX_OFF, "data"), 0);
    for (const std::string& f : {d, d + "-journal", q, q + ".tmp"}) {
        EXPECT_FALSE(PathExists(f)) << f;
    }
    // The daemon got exactly one STOP ("1") for the share.
    EXPECT_EQ(FileIndexd::Requests(), (std::vector<std::string>{"1 data"}));
}

TEST_F(IndexTest, SwitchingRefusals)
{
    // A real schema, so only the "data" case's forced sqlite3 exit makes the build fail.
    WriteFile(TENV_FINDEX_SCHEMA, "CREATE TABLE files(path TEXT);\n");
    struct Case {
        const char* name;
        const char* sqliteStatus;  // nullptr: the real sqlite3
        int err;
    } cases[] = {
        {"usbshare", nullptr, TLIBC_ERR_BAD_PARAM},
        {"nosuch", nullptr, TENV_ERR_NO_SHARE},
        {nullptr, nullptr, TLIBC_ERR_BAD_PARAM},
        {"data", "1", TLIBC_ERR_CHILD},
    };
    FileIndexd daemon;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        if (c.sqliteStatus != nullptr) {
            // From here on sqlite3 prints nothing and exits with the given status.
            SetToolAnswer("sqlite3", "", atoi(c.sqliteStatus));
        }
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVShareFindexSet(TENV_FINDEX_ON, c.name), -1);
        EXPECT_EQ(TLIBCErrGet(), c.err);
    }
    // No refusal queued a rebuild or sent a request, the failed build included.
    EXPECT_FALSE(PathExists(kQueue));
    EXPECT_TRUE(FileIndexd::Requests().empty());
}

TEST_F(IndexTest, MediaIndexerGetsTheModesFlagForIndexedPaths)
{
    // Mode flags: 1 gives -a, 2 and 7 give -D, 3 gives -A, 8 gives -O, 9 gives -o. Mode 5 is
    // unknown and only logged. A share without the media index, a recycle-bin path and a null path
    // run nothing.
    struct Case {
        const char* path;
        int mode;
        const char* call;  // "" when the indexer does not run
    } cases[] = {
        {"/volume1/photo/a.jpg", 1, "-a /volume1/photo/a.jpg"},
        {"/volume1/photo/a.jpg", 2, "-D /volume1/photo/a.jpg"},
        {"/volume1/photo/d", 3, "-A /volume1/photo/d"},
        {"/volume1/photo/d", 7, "-D /volume1/photo/d"},
        {"/volume1/data", 8, "-O /volume1/data"},
        {"/volume1/data", 9, "-o /volume1/data"},
        {"/volume1/photo/a.jpg", 5, ""},
        {"/volume1/data/a.jpg", 1, ""},
        {"/volume1/photo/#recycle/a.jpg", 1, ""},
        {nullptr, 1, ""},
    };
    // Calls accumulate across cases, so the expected list grows only for cases that run the
    // indexer.
    std::vector<std::string> want;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path ? c.path : "(null)") + " mode " + std::to_string(c.mode));
        TENVIndexIndexAdd(c.path, c.mode);
        if (*c.call != '\0') {
            want.push_back(c.call);
        }
        EXPECT_EQ(ToolCalls("tenvindex"), want);
    }
    // The unknown mode 5 is reported in the log with its number.
    EXPECT_NE(SyslogText().find("unknow index mode. (5)"), std::string::npos);
}

TEST_F(IndexTest, HomesAreIndexedOnlyInThePersonalFoldersOfServicesThatAreOn)
{
    // /var/services/homes links to the real homes folder, so a path through it can be checked.
    for (const char* dir : {"/volume1/homes/alice/photo", "/volume1/homes/alice/music", "/var/services"}) {
        MakeDirs(dir);
    }
    ASSERT_EQ(symlink("/volume1/homes", "/var/services/homes"), 0);
    // The photo package's personal library is on and the audio package's is off.
    WriteFile("/var/packages/PictureHall/etc/settings.conf", "runpersonalpicturehall=\"yes\"\n");
    WriteFile("/var/packages/SoundHall/etc/audio.conf", "enable_personal_library=\"no\"\n");
    struct Case {
        const char* path;
        int indexed;
        int inRecycle;
    } cases[] = {
        {"/volume1/homes/alice/photo/a.jpg", 1, 0},
        {"/volume1/homes/alice/Photo", 1, 0},
        {"/volume1/homes/alice/photos/a.jpg", 0, 0},
        {"/volume1/homes/alice/a.jpg", 0, 0},
        {"/volume1/homes/alice/music/a.mp3", 0, 0},
        {"/volume1/homes/alice/#recycle/photo/a.jpg", 0, 1},
        {"/volume1/photo/a.jpg", 1, 0},
        {"/volume1/plain/a.jpg", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts at -1, so the check shows the call wrote 0 or 1.
        int inRecycle = -1;
        EXPECT_EQ(INDEXIIsPathIndexed(c.path, &inRecycle), c.indexed);
        EXPECT_EQ(inRecycle, c.inRecycle);
    }
    // Once the audio package's personal library is on, its folder counts. A null inRecycle pointer
    // is accepted.
    WriteFile("/var/packages/SoundHall/etc/audio.conf", "enable_personal_library=\"yes\"\n");
    EXPECT_EQ(INDEXIIsPathIndexed("/volume1/homes/alice/music/a.mp3", nullptr), 1);
    // The indexer is told the real folder behind the homes link.
    WriteFile("/volume1/homes/alice/photo/a.jpg", "");
    // The path through the link is resolved, and the indexer receives the /volume1 path.
    TENVIndexIndexAdd("/var/services/homes/alice/photo/a.jpg", 1);
    EXPECT_EQ(ToolCalls("tenvindex"), (std::vector<std::string>{"-a /volume1/homes/alice/photo/a.jpg"}));
}

}  // namespace
