// The one recursive removal: what it takes, and what it leaves because it
// lies on another file system or behind a link.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "appliance.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"

namespace {

using qvxtest::ApplianceTest;

class RemoveTreeTest : public ApplianceTest {};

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
