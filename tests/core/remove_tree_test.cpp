// The one recursive removal: what it takes, and what it leaves because it
// lies on another file system or behind a link.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "appliance.h"
#include "as_user.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"

namespace {

using qvxtest::ApplianceTest;

class RemoveTreeTest : public ApplianceTest {};

// Another process (of uid, when not 0) that waits until the folder at watch
// no longer shows the mtime 1000 (a walk has begun unlinking in it), then
// acts: what it does lands while the walk still reads that folder.
class WhenTouched {
public:
    WhenTouched(const char* watch, uid_t uid, const std::function<int()>& act) : watch_(watch)
    {
        int ready[2];
        EXPECT_EQ(pipe2(ready, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            if (uid != 0 && !qvxtest::BecomeUser(uid)) {
                _exit(125);
            }
            (void)!write(ready[1], "r", 1);
            struct stat st;
            while (stat(watch, &st) == 0 && st.st_mtime == 1000) {
            }
            _exit(act() == 0 ? 0 : errno);
        }
        close(ready[1]);
        char c = 0;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
    }
    // The act's result: 0, or its errno; a folder never touched lets the
    // process go on to act late.
    int Done()
    {
        utimensat(AT_FDCWD, watch_, nullptr, 0);
        int status = 0;
        waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    const char* watch_;
    pid_t pid_ = -1;
};

// Another file system mounted below (a folder of the same volume bound
// there, which only the mount table tells apart, also at a name the table
// escapes; a tmpfs) keeps all it holds, and so do the folders holding it; a
// link goes as a link. Once they are unmounted the rest goes.
TEST_F(RemoveTreeTest, StaysOnItsFileSystemAndFollowsNoLink)
{
    ASSERT_TRUE(WriteFile("/volume1/gone/deep/er/file", "x"));
    ASSERT_TRUE(WriteFile("/volume1/gone/top", "x"));
    ASSERT_TRUE(WriteFile("/volume1/other/keep", "keep"));
    const char* const mounts[] = {"/volume1/gone/deep/bound", "/volume1/gone/deep/a b\\c", "/volume1/gone/deep/tmp"};
    for (const char* mp : mounts) {
        ASSERT_EQ(mkdir(mp, 0777), 0);
    }
    ASSERT_EQ(Run({"mount", "--bind", "/volume1/other", mounts[0]}).exitCode, 0);
    ASSERT_EQ(Run({"mount", "--bind", "/volume1/other", mounts[1]}).exitCode, 0);
    ASSERT_EQ(Run({"mount", "-t", "tmpfs", "tmpfs", mounts[2]}).exitCode, 0);
    ASSERT_TRUE(WriteFile("/volume1/gone/deep/tmp/mine", "mine"));
    ASSERT_EQ(symlink("/volume1/other", "/volume1/gone/link"), 0);
    ASSERT_EQ(symlink("/volume1/other/keep", "/volume1/gone/deep/er/flink"), 0);

    EXPECT_FALSE(qvx::RemoveTree("/volume1/gone"));
    EXPECT_EQ(ReadFile("/volume1/other/keep"), "keep");
    EXPECT_EQ(ReadFile("/volume1/gone/deep/tmp/mine"), "mine");
    EXPECT_FALSE(PathExists("/volume1/gone/top"));
    EXPECT_FALSE(PathExists("/volume1/gone/link"));
    EXPECT_FALSE(PathExists("/volume1/gone/deep/er"));
    for (const char* mp : mounts) {
        EXPECT_EQ(umount(mp), 0) << mp;
    }
    EXPECT_TRUE(qvx::RemoveTree("/volume1/gone"));
    EXPECT_FALSE(PathExists("/volume1/gone"));
    EXPECT_EQ(ReadFile("/volume1/other/keep"), "keep");

    // A link or a file at the name itself goes alone; nothing there is done.
    ASSERT_EQ(symlink("/volume1/other", "/volume1/gone"), 0);
    EXPECT_TRUE(qvx::RemoveTree("/volume1/gone"));
    EXPECT_FALSE(PathExists("/volume1/gone"));
    EXPECT_EQ(ReadFile("/volume1/other/keep"), "keep");
    EXPECT_TRUE(qvx::RemoveTree("/volume1/gone"));
    EXPECT_TRUE(qvx::RemoveTree("/volume1/other/keep"));
    EXPECT_FALSE(PathExists("/volume1/other/keep"));
}

// A link on the way to the tree is followed only where no one but root could
// have put it (a folder root's alone, or root's own link in the sticky /tmp):
// one in a share open to all, or another user's in /tmp, may have been
// planted after the caller looked, and would take the removal anywhere.
TEST_F(RemoveTreeTest, ALinkOnTheWayIsFollowedOnlyWhereRootAlonePutIt)
{
    ASSERT_EQ(mkdir("/volume1/share", 0777), 0);
    ASSERT_EQ(chmod("/volume1/share", 0777), 0);
    ASSERT_EQ(mkdir("/volume1/system", 0755), 0);
    const struct {
        const char* link;
        uid_t owner;
        bool followed;
    } cases[] = {
        {"/volume1/share/meta", 1000, false}, {"/volume1/share/rootmeta", 0, false}, {"/tmp/meta", 1000, false},
        {"/tmp/rootmeta", 0, true},           {"/volume1/system/meta", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_TRUE(WriteFile("/volume1/kept/x/keep", "keep"));
        ASSERT_EQ(symlink("/volume1/kept", c.link), 0);
        ASSERT_EQ(lchown(c.link, c.owner, c.owner), 0);
        const std::string tree = std::string(c.link) + "/x";
        EXPECT_EQ(qvx::RemoveTree(tree.c_str()), c.followed);
        EXPECT_EQ(PathExists("/volume1/kept/x"), !c.followed);
        EXPECT_EQ(ReadFile("/volume1/kept/x/keep"), c.followed ? "" : "keep");
        EXPECT_EQ(unlink(c.link), 0);
    }
}

// In this process from now on, statx fails as on a kernel that has none.
bool DenyStatx()
{
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_statx, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// On a kernel whose statx gives no mount id (the appliance's), each folder's
// mount is read from /proc/self/fdinfo: a bind mount below keeps all it
// holds, and once it is gone the rest goes whole.
TEST_F(RemoveTreeTest, WithoutStatxTheMountComesFromFdinfo)
{
    ASSERT_TRUE(WriteFile("/volume1/gone/deep/file", "x"));
    ASSERT_TRUE(WriteFile("/volume1/other/keep", "keep"));
    ASSERT_EQ(mkdir("/volume1/gone/deep/bound", 0755), 0);
    ASSERT_EQ(mount("/volume1/other", "/volume1/gone/deep/bound", nullptr, MS_BIND, nullptr), 0);
    EXPECT_EQ(InChild([] {
                  if (!DenyStatx()) {
                      return 2;
                  }
                  struct statx stx {};
                  EXPECT_FALSE(statx(AT_FDCWD, "/", 0, STATX_MNT_ID, &stx) == 0 && (stx.stx_mask & STATX_MNT_ID) != 0);
                  EXPECT_FALSE(qvx::RemoveTree("/volume1/gone"));
                  EXPECT_FALSE(PathExists("/volume1/gone/deep/file"));
                  EXPECT_EQ(ReadFile("/volume1/other/keep"), "keep");
                  EXPECT_EQ(umount("/volume1/gone/deep/bound"), 0);
                  EXPECT_TRUE(qvx::RemoveTree("/volume1/gone"));
                  return 0;
              }),
              0);
    EXPECT_EQ(ReadFile("/volume1/other/keep"), "keep");
    EXPECT_FALSE(PathExists("/volume1/gone"));
}

// A folder holding a bind mount of a root-only folder of the same volume
// comes below the tree while the walk reads a big folder: renamed in by a
// user who owns folders there (from outside the tree, or from a part of it
// the walk has left), or mounted by root. The walk reaches it after the big
// folder, and leaves all the mount holds.
TEST_F(RemoveTreeTest, AMountThatComesBelowDuringTheWalkKeepsAllItHolds)
{
    struct Case {
        const char* name;
        const char* moveFrom;  // the user's folder holding the mount, or none: mounted by root
    } const cases[] = {
        {"moved in from outside", "/volume1/home/x"},
        {"moved within", "/volume1/rt/a/x"},
        {"mounted by root", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile("/volume1/secret/data", "secret", 0600));
        ASSERT_EQ(chmod("/volume1/secret", 0700), 0);
        ASSERT_EQ(mkdir("/volume1/rt", 0755), 0);
        ASSERT_EQ(mkdir("/volume1/rt/big", 0755), 0);
        {
            qvx::Fd big(open("/volume1/rt/big", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            for (int i = 0; i < 20000; i++) {
                ASSERT_EQ(mknodat(big.get(), ("f" + std::to_string(i)).c_str(), S_IFREG | 0644, 0), 0);
            }
        }
        ASSERT_EQ(mkdir("/volume1/rt/big/sub", 0755), 0);
        ASSERT_EQ(chown("/volume1/rt/big/sub", 1000, 1000), 0);
        const std::string to = c.moveFrom != nullptr ? "/volume1/rt/big/sub/x" : "/volume1/rt/big/sub/m";
        const std::string mountPoint = c.moveFrom != nullptr ? to + "/m" : to;
        if (c.moveFrom != nullptr) {
            const std::string from = c.moveFrom;
            const std::string parent = from.substr(0, from.rfind('/'));
            for (const std::string& own : {parent, from}) {
                ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
                ASSERT_EQ(chown(own.c_str(), 1000, 1000), 0);
            }
            ASSERT_EQ(mkdir((from + "/m").c_str(), 0755), 0);
            ASSERT_EQ(::mount("/volume1/secret", (from + "/m").c_str(), nullptr, MS_BIND, nullptr), 0);
        } else {
            ASSERT_EQ(mkdir(to.c_str(), 0755), 0);
        }
        const struct timespec at1000[2] = {{1000, 0}, {1000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, "/volume1/rt/big", at1000, 0), 0);

        WhenTouched helper("/volume1/rt/big", c.moveFrom != nullptr ? 1000 : 0, [&] {
            return c.moveFrom != nullptr ? rename(c.moveFrom, to.c_str())
                                         : ::mount("/volume1/secret", to.c_str(), nullptr, MS_BIND, nullptr);
        });
        EXPECT_FALSE(qvx::RemoveTree("/volume1/rt"));
        ASSERT_EQ(helper.Done(), 0) << "the helper did not act while the walk read the big folder";
        EXPECT_EQ(ReadFile("/volume1/secret/data"), "secret");
        EXPECT_EQ(ReadFile(mountPoint + "/data"), "secret");
        EXPECT_FALSE(PathExists("/volume1/rt/big/f0"));
        ASSERT_EQ(umount(mountPoint.c_str()), 0);
        ASSERT_TRUE(qvx::RemoveTree("/volume1/rt"));
        ASSERT_TRUE(qvx::RemoveTree("/volume1/home"));
    }
}

// A tree deeper than the descriptors the process may hold at once (a user
// can make one in any share), and a folder of many folders, go whole.
TEST_F(RemoveTreeTest, TakesATreeDeeperThanTheDescriptorLimit)
{
    ASSERT_EQ(mkdir("/volume1/deep", 0777), 0);
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(mkdir(("/volume1/deep/w" + std::to_string(i)).c_str(), 0777), 0);
    }
    qvx::Fd at(open("/volume1/deep", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < 300; i++) {
        ASSERT_EQ(mkdirat(at.get(), "d", 0777), 0);
        at.reset(openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(at);
    }
    ASSERT_EQ(mknodat(at.get(), "file", S_IFREG | 0644, 0), 0);
    at.reset();
    EXPECT_EQ(InChild([] {
                  const struct rlimit few = {64, 64};
                  return setrlimit(RLIMIT_NOFILE, &few) == 0 && qvx::RemoveTree("/volume1/deep") ? 0 : 1;
              }),
              0);
    EXPECT_FALSE(PathExists("/volume1/deep"));
}

}  // namespace
