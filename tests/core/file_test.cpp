// File utilities, and the extended stat and file times through the kernel
// double.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <csignal>
#include <set>
#include <sys/file.h>
#include <sys/wait.h>
#include <vector>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "appliance.h"
#include "as_user.h"
#include "core/err.h"
#include "core/file.h"
#include "kdouble.h"
#include "qvx/held_file.h"
#include "qvx/open_regular.h"
#include "qvx/path_guard.h"
#include "qvx/tenv_stat.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::KDouble;

class FileTest : public ApplianceTest {};

TEST_F(FileTest, ExistAndCheckDir)
{
    WriteFile("/tmp/d/file", "x");
    ASSERT_EQ(symlink("/tmp/d", "/tmp/link-dir"), 0);
    ASSERT_EQ(symlink("/tmp/d/file", "/tmp/link-file"), 0);
    ASSERT_EQ(symlink("/tmp/none", "/tmp/link-none"), 0);

    struct Case {
        const char* path;
        int exist;
        int dir;
        int dirCode;  // error code CheckDir leaves (0 before the call)
    };
    const Case cases[] = {
        {"/tmp/d/file", 1, 0, 0},
        {"/tmp/link-file", 1, 0, 0},
        {"/tmp/d", 0, 1, 0},
        {"/tmp/link-dir", 0, 1, 0},
        {"/tmp/link-none", 0, 0, 0},
        {"/tmp/none", 0, 0, 0},
        {"/tmp", 0, 1, 0},
        {"/", 0, 0, TLIBC_ERR_BAD_PARAM},
        {"tmp", 0, 0, TLIBC_ERR_BAD_PARAM},
        {"", 0, 0, TLIBC_ERR_BAD_PARAM},
        {nullptr, 0, 0, TLIBC_ERR_BAD_PARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path != nullptr ? c.path : "NULL");
        EXPECT_EQ(TLIBCFileExist(c.path), c.exist);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCFileCheckDir(c.path), c.dir);
        EXPECT_EQ(TLIBCErrGet(), c.dirCode);
    }
    EXPECT_NE(SyslogText().find("Parameters error. [0x0D00 "), std::string::npos);
}

TEST_F(FileTest, EnumDirTakesKindsAndPatterns)
{
    WriteFile("/tmp/e/a.conf", "");
    WriteFile("/tmp/e/B.CONF", "");
    WriteFile("/tmp/e/c.txt", "");
    WriteFile("/tmp/e/#x.conf", "");
    WriteFile("/tmp/e/sub.conf/inner", "");
    ASSERT_EQ(symlink("/tmp/e/a.conf", "/tmp/e/link.conf"), 0);
    ASSERT_EQ(symlink("/tmp/e/none", "/tmp/e/dangling.conf"), 0);
    ASSERT_EQ(mkfifo("/tmp/e/fifo.conf", 0600), 0);

    struct Case {
        const char* pattern;
        int flags;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {".conf", 0x80 | 0x4, {"a.conf", "link.conf"}},
        {".conf", 0x80 | 0x4 | 0x400, {"a.conf", "B.CONF", "link.conf"}},
        {".conf", 0x40 | 0x4, {"sub.conf"}},
        {".conf", 0x4, {"a.conf", "link.conf", "sub.conf"}},
        {"a", 0x80 | 0x2, {"a.conf"}},
        {"c", 0x80, {"a.conf", "c.txt", "link.conf"}},
        {nullptr, 0x40, {"sub.conf"}},
        {nullptr, 0, {"a.conf", "B.CONF", "c.txt", "#x.conf", "link.conf", "sub.conf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern != nullptr ? c.pattern : "NULL") + " " + std::to_string(c.flags));
        TLIBSZLIST* list = TLIBCSzListAlloc(512);
        ASSERT_GE(TLIBCSzListPush(&list, "kept"), 0);  // items already there stay
        EXPECT_EQ(TLIBCFileEnumDir("/tmp/e", c.pattern, &list, c.flags), static_cast<int>(c.names.size()) + 1);
        std::set<std::string> got;
        for (int i = 1; i < list->nItem; ++i) {
            got.insert(TLIBCSzListGet(list, i));
        }
        EXPECT_EQ(std::string(TLIBCSzListGet(list, 0)), "kept");
        EXPECT_EQ(got, c.names);
        TLIBCSzListFree(list);
    }

    TLIBSZLIST* list = TLIBCSzListAlloc(512);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileEnumDir("/tmp/none", nullptr, &list, 0), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
    EXPECT_EQ(TLIBCFileEnumDir(nullptr, nullptr, &list, 0), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileEnumDir("/tmp/e", nullptr, &list, -1), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileEnumDir("/tmp/e", nullptr, nullptr, 0), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TLIBCSzListFree(list);
}

// Where a path lies against a folder: by whole components, after links
// and "..", and, for a removal, reached without a link.
TEST_F(FileTest, PathGuardPlacesPathsAgainstAFolder)
{
    WriteFile("/tmp/v/data/f", "x");
    WriteFile("/tmp/v/data2/g", "x");
    WriteFile("/tmp/v/file", "x");
    ASSERT_EQ(symlink("/tmp/v/data", "/tmp/v/in"), 0);
    ASSERT_EQ(symlink("/etc", "/tmp/v/out"), 0);
    ASSERT_EQ(symlink("/tmp/none", "/tmp/v/dangling"), 0);
    ASSERT_EQ(mkfifo("/tmp/v/fifo", 0600), 0);
    using qvx::Place;
    using qvx::Reach;
    struct Case {
        const char* path;
        Place place;  // against /tmp/v/data
        Reach reach;  // below /tmp/v
    } cases[] = {
        {"/tmp/v/data", Place::kAt, Reach::kDir},
        {"/tmp/v/data/", Place::kAt, Reach::kDir},
        {"/tmp/v/data/f", Place::kBelow, Reach::kFile},
        {"/tmp/v/data/new/deeper", Place::kBelow, Reach::kMissing},
        {"/tmp/v/data2", Place::kOutside, Reach::kDir},
        {"/tmp/v/data/../data2/g", Place::kOutside, Reach::kOutside},
        {"/tmp/v/./data/f", Place::kBelow, Reach::kOutside},
        {"/tmp/v/in", Place::kAt, Reach::kLink},
        {"/tmp/v/in/f", Place::kBelow, Reach::kOutside},
        {"/tmp/v/out/x", Place::kOutside, Reach::kOutside},
        {"/tmp/v/dangling/x", Place::kUnknown, Reach::kOutside},
        {"/tmp/v/data/new/..", Place::kUnknown, Reach::kOutside},
        {"/tmp/v/file/x", Place::kOutside, Reach::kMissing},
        {"/tmp/v/fifo", Place::kOutside, Reach::kOther},
        {"/tmp/v", Place::kOutside, Reach::kOutside},
        {"/tmp/vv/data", Place::kOutside, Reach::kOutside},
        {"//tmp/v/in/f", Place::kBelow, Reach::kOutside},
        {"/tmp//v/data//f", Place::kBelow, Reach::kFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(qvx::PlaceOf("/tmp/v/data", c.path), c.place);
        EXPECT_EQ(qvx::ReachBelow("/tmp/v", c.path), c.reach);
    }
    EXPECT_TRUE(qvx::Covers("/", "/tmp"));
    EXPECT_TRUE(qvx::Covers("/tmp/v/", "/tmp/v//data"));
    EXPECT_FALSE(qvx::Covers("", "/tmp"));
    // Doubled slashes do not count anywhere; neighbours and relative paths
    // are no part of an absolute folder.
    EXPECT_TRUE(qvx::Covers("/tmp//v", "/tmp/v/data"));
    EXPECT_TRUE(qvx::Covers("/tmp/v", "//tmp//v"));
    EXPECT_FALSE(qvx::Covers("/tmp//v", "/tmp/vv"));
    EXPECT_FALSE(qvx::Covers("/tmp/v/data", "/tmp/v"));
    EXPECT_FALSE(qvx::Covers("/tmp/v", "tmp/v/data"));
    EXPECT_TRUE(qvx::Covers("v", "v//data"));
    EXPECT_EQ(qvx::ReachBelow("/tmp//v/", "/tmp/v/in/f"), Reach::kOutside);
    EXPECT_TRUE(qvx::HasDotComponent("a/../b"));
    EXPECT_FALSE(qvx::HasDotComponent("/a/..b/.c/"));
    ASSERT_EQ(chdir("/tmp/v"), 0);
    EXPECT_EQ(qvx::ReachBelow("", "data/f"), Reach::kFile);
    EXPECT_EQ(qvx::ReachBelow("", "in/f"), Reach::kOutside);
    EXPECT_EQ(qvx::ReachBelow("", "/tmp/v/data"), Reach::kOutside);
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(FileTest, TmpNameCountsEveryCall)
{
    char a[64];
    char b[64];
    ASSERT_EQ(TLIBCFileTmpName("/tmp/x.", a, sizeof(a)), 0);
    ASSERT_EQ(TLIBCFileTmpName("/tmp/x.", b, sizeof(b)), 0);
    const std::string pid = std::to_string(getpid());
    const std::string head = "/tmp/x." + pid + "-";
    ASSERT_TRUE(std::string(a).starts_with(head)) << a;
    ASSERT_TRUE(std::string(b).starts_with(head)) << b;
    int n = std::stoi(std::string(a).substr(head.size()));
    EXPECT_EQ(std::stoi(std::string(b).substr(head.size())), n + 1);

    // Too small by one byte: refused, zero-filled, and the counter still moves.
    std::string want = "p" + pid + "-" + std::to_string(n + 2);
    char c[64];
    memset(c, 'z', sizeof(c));
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileTmpName("p", c, want.size()), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(std::count(c, c + want.size(), '\0'), static_cast<long>(want.size()));
    EXPECT_EQ(c[want.size()], 'z');
    want = "p" + pid + "-" + std::to_string(n + 3);
    EXPECT_EQ(TLIBCFileTmpName("p", c, want.size() + 1), 0);
    EXPECT_EQ(std::string(c), want);
    EXPECT_EQ(TLIBCFileTmpName(nullptr, c, sizeof(c)), -1);
    EXPECT_EQ(TLIBCFileTmpName("p", nullptr, 8), -1);
}

TEST_F(FileTest, TempfileOpenTouchAndTheWrappers)
{
    char tmpl[] = "/tmp/qvxXXXXXX";
    FILE* fp = TLIBCFileTempfileOpen(tmpl);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(fputs("data", fp), 1);
    fclose(fp);
    EXPECT_EQ(ReadFile(tmpl), "data");

    TLIBCErrSetCode(0);
    char bad[] = "/tmp/none/qvxXXXXXX";
    EXPECT_EQ(TLIBCFileTempfileOpen(bad), nullptr);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
    char noX[] = "/tmp/qvx";
    EXPECT_EQ(TLIBCFileTempfileOpen(noX), nullptr);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileTempfileOpen(nullptr), nullptr);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);

    // Made 0644 whatever the umask.
    const mode_t mask = umask(0);
    EXPECT_EQ(TLIBCFileTouch("/tmp/new"), 0);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/new", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(ReadFile("/tmp/new"), "");
    WriteFile("/tmp/old", "keep");
    EXPECT_EQ(TLIBCFileTouch("/tmp/old"), 0);
    EXPECT_EQ(ReadFile("/tmp/old"), "keep");
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileTouch("/tmp"), -1);
    EXPECT_EQ(TLIBCErrGet(), 0);
    EXPECT_NE(SyslogText().find("file exist: /tmp, errno="), std::string::npos);
    EXPECT_EQ(TLIBCFileTouch("/tmp/none/x"), -1);
    // A link to nothing planted at the name makes nothing at its target.
    ASSERT_EQ(symlink("/volume1/made", "/tmp/planted"), 0);
    EXPECT_EQ(TLIBCFileTouch("/tmp/planted"), -1);
    EXPECT_FALSE(PathExists("/volume1/made"));
    EXPECT_EQ(TLIBCFileTouch(nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);

    EXPECT_EQ(TLIBCFileRename("/tmp/old", "/tmp/moved"), 0);
    EXPECT_EQ(ReadFile("/tmp/moved"), "keep");
    EXPECT_EQ(TLIBCFileUnlink("/tmp/moved"), 0);
    EXPECT_EQ(TLIBCFileUnlink("/tmp/moved"), -1);
    ASSERT_EQ(mkdir("/tmp/rmdir", 0755), 0);
    EXPECT_EQ(TLIBCFileRemove("/tmp/rmdir"), 0);
    EXPECT_FALSE(PathExists("/tmp/rmdir"));
}

// What a file root reads in a folder others can write may be: each planted
// kind is refused at once (no wait on a FIFO), only root's own file trusted.
TEST_F(FileTest, OpenRegularRefusesWhatWasPlanted)
{
    ASSERT_EQ(mkdir("/tmp/or", 01777), 0);
    WriteFile("/tmp/or/root", "r");
    WriteFile("/tmp/or/shared", "w", 0666);
    WriteFile("/tmp/or/group", "g", 0664);
    WriteFile("/tmp/or/user", "u");
    ASSERT_EQ(chown("/tmp/or/user", 1000, 1000), 0);
    ASSERT_EQ(mkfifo("/tmp/or/fifo", 0666), 0);
    ASSERT_EQ(mkdir("/tmp/or/dir", 0755), 0);
    ASSERT_EQ(symlink("/tmp/or/root", "/tmp/or/link"), 0);
    ASSERT_EQ(symlink("/tmp/or/none", "/tmp/or/dangling"), 0);
    // Root's alone by owner and mode, but another name of a file root keeps
    // elsewhere (a user may make one where the kernel lets any user link).
    WriteFile("/tmp/or/secret", "s", 0600);
    ASSERT_EQ(link("/tmp/or/secret", "/tmp/or/hardlink"), 0);
    using qvx::Opened;
    using qvx::Trust;
    const struct {
        const char* name;
        int flags;
        Opened any;
        Opened root;
    } cases[] = {
        {"root", O_RDONLY, Opened::kOk, Opened::kOk},
        {"root", O_RDWR, Opened::kOk, Opened::kOk},
        {"shared", O_RDONLY, Opened::kOk, Opened::kUntrusted},
        {"group", O_RDONLY, Opened::kOk, Opened::kUntrusted},
        {"user", O_RDONLY, Opened::kOk, Opened::kUntrusted},
        {"hardlink", O_RDWR, Opened::kOk, Opened::kUntrusted},
        {"fifo", O_RDONLY, Opened::kNotRegular, Opened::kNotRegular},
        {"fifo", O_WRONLY, Opened::kNotRegular, Opened::kNotRegular},
        {"dir", O_RDONLY, Opened::kNotRegular, Opened::kNotRegular},
        {"link", O_RDONLY, Opened::kLink, Opened::kLink},
        {"dangling", O_RDWR, Opened::kLink, Opened::kLink},
        {"none", O_RDONLY, Opened::kAbsent, Opened::kAbsent},
        // O_CREAT is no part of an open of what stands there.
        {"none", O_RDWR | O_CREAT, Opened::kAbsent, Opened::kAbsent},
    };
    for (const auto& c : cases) {
        const std::string path = std::string("/tmp/or/") + c.name;
        for (Trust trust : {Trust::kAny, Trust::kRootOnly}) {
            qvx::Fd fd;
            struct stat st {};
            const Opened want = trust == Trust::kAny ? c.any : c.root;
            EXPECT_EQ(qvx::OpenRegular(path.c_str(), c.flags, trust, &fd, &st), want) << c.name;
            EXPECT_EQ(static_cast<bool>(fd), want == Opened::kOk) << c.name;
            if (fd) {
                EXPECT_TRUE(S_ISREG(st.st_mode));
                EXPECT_EQ(fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
            }
        }
    }
    EXPECT_FALSE(PathExists("/tmp/or/none"));
    EXPECT_EQ(ReadFile("/tmp/or/root"), "r");
    // A cut asked of the open is made only to a file the open takes.
    for (const char* name : {"shared", "group", "user", "hardlink"}) {
        const std::string path = std::string("/tmp/or/") + name;
        const std::string before = ReadFile(path);
        qvx::Fd fd;
        EXPECT_EQ(qvx::OpenRegular(path.c_str(), O_WRONLY | O_TRUNC, qvx::Trust::kRootOnly, &fd),
                  qvx::Opened::kUntrusted);
        EXPECT_EQ(ReadFile(path), before) << name;
    }
    qvx::Fd fd;
    EXPECT_EQ(qvx::OpenRegular("/tmp/or/root", O_WRONLY | O_TRUNC, qvx::Trust::kRootOnly, &fd), qvx::Opened::kOk);
    EXPECT_EQ(ReadFile("/tmp/or/root"), "");
    EXPECT_EQ(ReadFile("/tmp/or/secret"), "s");
}

// A file made where none stood gets the mode asked (never writable by others
// when root's alone is asked), whatever the umask; one there is kept as it is.
TEST_F(FileTest, OpenOrMakeRegularSetsTheModeWhateverTheUmask)
{
    using qvx::Trust;
    const struct {
        mode_t umask;
        mode_t mode;
        Trust trust;
        mode_t made;
    } cases[] = {
        {0, 0644, Trust::kAny, 0644},        {0, 0666, Trust::kRootOnly, 0644}, {077, 0644, Trust::kAny, 0644},
        {077, 0640, Trust::kRootOnly, 0640}, {022, 0666, Trust::kAny, 0666},
    };
    for (const auto& c : cases) {
        char trace[32];
        snprintf(trace, sizeof trace, "umask %03o, mode %04o", c.umask, c.mode);
        SCOPED_TRACE(trace);
        unlink("/tmp/made");
        const mode_t before = umask(c.umask);
        qvx::Fd fd;
        EXPECT_EQ(qvx::OpenOrMakeRegular("/tmp/made", O_WRONLY, c.mode, c.trust, &fd), qvx::Opened::kOk);
        umask(before);
        struct stat st {};
        ASSERT_EQ(lstat("/tmp/made", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.made);
    }
    ASSERT_EQ(chmod("/tmp/made", 0600), 0);
    qvx::Fd fd;
    EXPECT_EQ(qvx::OpenOrMakeRegular("/tmp/made", O_WRONLY, 0644, Trust::kAny, &fd), qvx::Opened::kOk);
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/made", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// ---- Work in progress guarded by a lock file ------------------------------------

// One sweep of the folder: leftover work "w.<pid>" and files "f.<pid>".
void Sweep(int dfd)
{
    qvx::RemoveUnheldWork(
        dfd, "w", {}, [dfd](const std::string& name) { unlinkat(dfd, name.c_str(), 0); }, "a test's leftover");
    qvx::RemoveUnheld(
        dfd, [](std::string_view name) { return name.starts_with("f."); }, "a test's leftover");
}

// One round of a maker: a held file "f.<pid>" (as the editors' copies), and
// work "w.<pid>" (a link renamed into place, as the service links are made):
// guard held first, work made, renamed away, guard unlinked, let go. 1 when
// its own file or work vanished before it was done with it.
int MakeOnce(int dfd)
{
    Sweep(dfd);
    const std::string pid = std::to_string(getpid());
    qvx::Fd file = qvx::CreateHeld(dfd, ("f." + pid).c_str(), 0600);
    struct stat st {};
    const bool fileKept =
        file && fstatat(dfd, ("f." + pid).c_str(), &st, 0) == 0 && unlinkat(dfd, ("f." + pid).c_str(), 0) == 0;
    const std::string work = "w." + pid;
    qvx::Fd guard = qvx::HoldGuard(dfd, (work + ".lock").c_str());
    if (!guard || symlinkat("target", dfd, work.c_str()) != 0) {
        return 1;
    }
    const bool workKept = renameat(dfd, work.c_str(), dfd, ("done." + work).c_str()) == 0;
    unlinkat(dfd, (work + ".lock").c_str(), 0);
    return fileKept && workKept ? 0 : 1;
}

// A child that does setUp and then stays as it is until it is killed; its
// pid once it has reported that setUp went well, -1 when it did not.
pid_t KeptChild(const std::function<bool()>& setUp)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const char ok = setUp() ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    char ok = 0;
    const bool started = pid > 0 && read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
    if (!started && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return started ? pid : -1;
}

// A file another user put at a guard's name in a folder others can write
// (in /tmp the name holds a pid anyone can guess) is no maker's guard: it is
// not waited for, however long its planter holds a lock on it, and the guard
// made in its place is the caller's own.
TEST_F(FileTest, AGuardAnotherUserPlantedIsNotWaitedFor)
{
    const char* name = "/tmp/work.4242.lock";
    const pid_t planter = KeptChild([name] {
        const int fd = qvxtest::BecomeUser() ? open(name, O_RDWR | O_CREAT | O_EXCL, 0644) : -1;
        return fd >= 0 && flock(fd, LOCK_SH) == 0;
    });
    ASSERT_GT(planter, 0);
    const pid_t taker = fork();
    if (taker == 0) {
        alarm(10);  // a wait on the planter's lock ends here, as a failure
        qvx::Fd guard = qvx::HoldGuard(AT_FDCWD, name);
        struct stat st {};
        _exit(guard && fstat(guard.get(), &st) == 0 && st.st_uid == 0 && st.st_nlink == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(taker, &status, 0), taker);
    kill(planter, SIGKILL);
    waitpid(planter, nullptr, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Two live makers and a sweeper at once: no maker's file, work or guard is
// ever taken for a leftover, while the leftovers of dead makers (work with its
// guard, work from before there were guards, a held file) still go.
TEST_F(FileTest, HeldWorkOfLiveMakersIsNeverTakenForALeftover)
{
    ASSERT_EQ(mkdir("/tmp/held", 0755), 0);
    ASSERT_EQ(symlink("target", "/tmp/held/w.99991"), 0);
    ASSERT_EQ(symlink("target", "/tmp/held/w.99992"), 0);
    WriteFile("/tmp/held/w.99992.lock", "");
    WriteFile("/tmp/held/f.99993", "");
    // What makers killed inside the creation left beside a file's and a
    // guard's name.
    WriteFile("/tmp/held/f.99994.held.99994.1", "");
    WriteFile("/tmp/held/w.99995.lock.held.99995.7", "");
    qvx::Fd dir(open("/tmp/held", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir);
    const int dfd = dir.get();

    // A maker that holds its work for the whole run.
    const pid_t holder = KeptChild([dfd] {
        const int guard = qvx::HoldGuard(dfd, ("w." + std::to_string(getpid()) + ".lock").c_str()).release();
        return guard >= 0 && symlinkat("target", dfd, ("w." + std::to_string(getpid())).c_str()) == 0;
    });
    ASSERT_GT(holder, 0);
    const std::string held = "w." + std::to_string(holder);
    struct stat guardBefore {};
    ASSERT_EQ(fstatat(dfd, (held + ".lock").c_str(), &guardBefore, 0), 0);

    const pid_t sweeper = fork();
    if (sweeper == 0) {
        for (;;) {
            Sweep(dfd);
        }
    }
    std::vector<pid_t> makers;
    for (int m = 0; m < 2; ++m) {
        const pid_t pid = fork();
        if (pid == 0) {
            int lost = 0;
            for (int round = 0; round < 300; ++round) {
                lost += MakeOnce(dfd);
            }
            _exit(lost > 100 ? 100 : lost);
        }
        makers.push_back(pid);
    }
    for (pid_t pid : makers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "rounds of maker " << pid << " that lost their own file or work";
    }
    kill(sweeper, SIGKILL);
    waitpid(sweeper, nullptr, 0);

    struct stat guardAfter {};
    EXPECT_EQ(fstatat(dfd, held.c_str(), &guardAfter, AT_SYMLINK_NOFOLLOW), 0) << "the holder's work went";
    ASSERT_EQ(fstatat(dfd, (held + ".lock").c_str(), &guardAfter, 0), 0) << "the holder's guard went";
    EXPECT_EQ(guardAfter.st_ino, guardBefore.st_ino);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    for (pid_t pid : makers) {
        EXPECT_EQ(SyslogCount("removed w." + std::to_string(pid) + ","), 0u);
        EXPECT_EQ(SyslogCount("removed f." + std::to_string(pid) + ","), 0u);
    }
    EXPECT_EQ(SyslogCount("removed " + held + ","), 0u);
    EXPECT_EQ(SyslogCount("removed w.99991,"), 1u);
    EXPECT_EQ(SyslogCount("removed w.99992,"), 1u);
    EXPECT_EQ(SyslogCount("removed f.99993,"), 1u);
    for (const char* gone :
         {"w.99991", "w.99992", "w.99992.lock", "f.99993", "f.99994.held.99994.1", "w.99995.lock.held.99995.7"}) {
        EXPECT_FALSE(PathExists(std::string("/tmp/held/") + gone)) << gone;
    }
    EXPECT_EQ(SyslogCount("removed f.99994"), 0u) << "no file had its name yet";
}

// ---- Extended stat and file times ------------------------------------------------

TENVSTAT_FIELDS Fields(const TENVSTAT& st)
{
    TENVSTAT_FIELDS f{};
    qvx::kernel::StatDecode(&st, &f);
    return f;
}

class FileStatTest : public ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        KDouble::Clear();
    }
};

TEST_F(FileStatTest, StatReportsTheFileAndItsCreationTime)
{
    WriteFile("/tmp/s/File.Txt", "12345");
    ASSERT_EQ(symlink("/tmp/s/File.Txt", "/tmp/s/Link"), 0);
    const int times[6] = {1000, 1, 2000, 2, 3000, 3};
    ASSERT_EQ(TLIBCFileUTime("/tmp/s/File.Txt", 0x3, times), 0);

    TENVSTAT st{};
    ASSERT_EQ(TLIBCFileStat("/tmp/s/File.Txt", 0x1, &st), 0);
    TENVSTAT_FIELDS f = Fields(st);
    EXPECT_TRUE(S_ISREG(f.st_mode));
    EXPECT_EQ(f.st_size, 5);
    EXPECT_EQ(f.st_atim.tv_sec, 1000);
    EXPECT_EQ(f.st_mtim.tv_sec, 2000);
    EXPECT_EQ(f.st_crtim.tv_sec, 3000);
    EXPECT_EQ(f.st_crtim.tv_nsec, 3);

    // Links: followed, not followed, and by descriptor.
    st = {};
    ASSERT_EQ(TLIBCFileStat("/tmp/s/Link", 0, &st), 0);
    EXPECT_TRUE(S_ISREG(Fields(st).st_mode));
    st = {};
    ASSERT_EQ(TLIBCFileLStat("/tmp/s/Link", 0, &st), 0);
    EXPECT_TRUE(S_ISLNK(Fields(st).st_mode));
    int fd = open("/tmp/s/File.Txt", O_RDONLY);
    st = {};
    ASSERT_EQ(TLIBCFileFStat(fd, 0xB, &st), 0);
    close(fd);
    EXPECT_EQ(Fields(st).st_crtim.tv_sec, 3000);

    // The flags reach the kernel as given.
    auto rec = KDouble::Records("syscall", "420");
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].Key("flags"), "11");

    TLIBCErrSetCode(0);
    st = {};
    EXPECT_EQ(TLIBCFileStat("/tmp/s/none", 0, &st), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_READ);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileStatTest, Flag8FillsAMissingCreationTimeWithTheEarliestTime)
{
    struct Case {
        const char* what;
        int crtime;        // what the kernel keeps (0 or -1: none)
        int atime, ansec;  // access time
        int mtime, mnsec;  // modification time
        int wantSec, wantNsec;
    };
    // The change time is "now", later than every time below.
    const Case cases[] = {
        {"access earliest", 0, 500, 0, 900, 0, 500, 0},         {"modification earliest", 0, 900, 0, 500, 0, 500, 0},
        {"nanoseconds decide", 0, 500, 7, 500, 3, 500, 3},      {"crtime -1", -1, 700, 0, 800, 0, 700, 0},
        {"access 0 passed over", 0, 0, 0, 800, 0, 800, 0},      {"access -1 passed over", 0, -1, 0, 800, 0, 800, 0},
        {"a creation time is kept", 100, 50, 0, 60, 0, 100, 0},
    };
    WriteFile("/tmp/c", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int times[6] = {c.atime, c.ansec, c.mtime, c.mnsec, c.crtime, 0};
        ASSERT_EQ(TLIBCFileUTime("/tmp/c", 0x3, times), 0);
        TENVSTAT st{};
        ASSERT_EQ(TLIBCFileStat("/tmp/c", 0x8, &st), 0);
        EXPECT_EQ(Fields(st).st_crtim.tv_sec, c.wantSec);
        EXPECT_EQ(Fields(st).st_crtim.tv_nsec, c.wantNsec);
        // Without the flag the kernel's value comes through untouched.
        st = {};
        ASSERT_EQ(TLIBCFileLStat("/tmp/c", 0x1, &st), 0);
        EXPECT_EQ(Fields(st).st_crtim.tv_sec, c.crtime);
    }
}

TEST_F(FileStatTest, CaselessLookupOnlyThroughTheCaselessCalls)
{
    WriteFile("/tmp/Share/Dir/File.TXT", "x");
    ASSERT_EQ(symlink("File.TXT", "/tmp/Share/Dir/Link"), 0);

    TENVSTAT st{};
    ASSERT_EQ(TLIBCFileStatCaseless("/tmp/share/dir/FILE.txt", 0x1, &st), 0);
    EXPECT_TRUE(S_ISREG(Fields(st).st_mode));
    st = {};
    ASSERT_EQ(TLIBCFileLStatCaseless("/tmp/SHARE/dir/link", 0, &st), 0);
    EXPECT_TRUE(S_ISLNK(Fields(st).st_mode));
    for (const auto& r : KDouble::Records("syscall")) {
        EXPECT_EQ(std::stol(r.Key("flags")) & TENVST_IS_CASELESS, TENVST_IS_CASELESS);
    }
    st = {};
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileStat("/tmp/share/dir/FILE.txt", 0, &st), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_READ);

    // The plain calls refuse the flag before reaching the kernel.
    KDouble::ClearRecords();
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileStat("/tmp/Share", TENVST_IS_CASELESS, &st), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(TLIBCFileLStat("/tmp/Share", TENVST_IS_CASELESS | 1, &st), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_NE(SyslogText().find("Invaild Argument (!(flags & TENVST_IS_CASELESS))"), std::string::npos);
    int fd = open("/tmp/Share", O_RDONLY);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileFStat(fd, TENVST_IS_CASELESS, &st), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_KERNEL_CALL);
    close(fd);
    EXPECT_TRUE(KDouble::Records("syscall").empty());

    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileStatCaseless(nullptr, 0, &st), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileLStatCaseless("/tmp/Share", 0, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileFStat(-1, 0, &st), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(FileStatTest, UTimeMapsRefusalsAndFailures)
{
    WriteFile("/tmp/t", "x");
    const int times[6] = {1111, 0, 2222, 0, 3333, 0};

    struct Case {
        const char* err;  // errno of a failing 402
        int code;
    };
    const Case refusals[] = {
        {"ENOSYS", TLIBC_ERR_KERNEL_CALL},
        {"EPERM", TLIBC_ERR_KERNEL_CALL},
        {"EACCES", TLIBC_ERR_KERNEL_CALL},
        {"EIO", TLIBC_ERR_FILE_TIME},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.err);
        KDouble::SetRules({std::string("fail call=syscall req=402 errno=") + c.err});
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCFileUTime("/tmp/t", 0x3, times), -1);
        EXPECT_EQ(TLIBCErrGet(), c.code);
        // The access and modification times were set before the refusal.
        struct stat st {};
        ASSERT_EQ(stat("/tmp/t", &st), 0);
        EXPECT_EQ(st.st_atime, 1111);
        EXPECT_EQ(st.st_mtime, 2222);
    }
    std::string log = SyslogText();
    EXPECT_EQ(log.find("failed to TENVUtime"), std::string::npos);  // only with 0x2000
    EXPECT_EQ(TLIBCFileUTime("/tmp/t", 0x2002, times), -1);
    EXPECT_NE(SyslogText().find("failed to TENVUtime [/tmp/t], err: "), std::string::npos);

    // A failed utimensat skips the creation time.
    KDouble::Clear();
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileUTime("/tmp/none", 0x2003, times), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_FILE_TIME);
    EXPECT_TRUE(KDouble::Records("syscall", "402").empty());
    EXPECT_NE(SyslogText().find("failed to __NR_utimensat [/tmp/none], err: "), std::string::npos);

    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileUTime(nullptr, 0x1, times), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileUTime("/tmp/t", 0x2, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    log = SyslogText();
    EXPECT_NE(log.find("(((void *)0) != szFilePath)"), std::string::npos);
    EXPECT_NE(log.find("(((void *)0) != pTime)"), std::string::npos);
}

TEST_F(FileStatTest, UTimeNowAndWithoutFollowingLinks)
{
    WriteFile("/tmp/target", "x");
    ASSERT_EQ(symlink("/tmp/target", "/tmp/ln"), 0);
    const int old[6] = {100, 0, 200, 0, 0, 0};
    ASSERT_EQ(TLIBCFileUTime("/tmp/target", 0x1, old), 0);

    // Only the link itself.
    const int times[6] = {300, 0, 400, 0, 0, 0};
    ASSERT_EQ(TLIBCFileUTime("/tmp/ln", 0x1001, times), 0);
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/ln", &st), 0);
    EXPECT_EQ(st.st_mtime, 400);
    ASSERT_EQ(stat("/tmp/ln", &st), 0);
    EXPECT_EQ(st.st_mtime, 200);

    // NULL times: now.
    time_t before = time(nullptr);
    ASSERT_EQ(TLIBCFileUTime("/tmp/ln", 0x1, nullptr), 0);
    ASSERT_EQ(stat("/tmp/target", &st), 0);
    EXPECT_GE(st.st_mtime, before);
    EXPECT_TRUE(KDouble::Records("syscall", "402").empty());
}

}  // namespace
