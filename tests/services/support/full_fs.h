// A file of the appliance on a file system that is full: writes into the
// file's last page still land, anything beyond it fails with ENOSPC, as on a
// full flash volume. A whole folder with only so much room left; a folder
// on a small file system of its own, filled to leave room for a given number
// of pages.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "appliance.h"

namespace qvxtest {

// path holds content on an 8 KiB tmpfs of its own whose other page a filler
// takes, bound over path (made empty first when missing). The reset unmounts
// both.
inline void OnFullFileSystem(const std::string& path, const std::string& content)
{
    const std::string dir = "/tmp/qvx-full";
    ASSERT_TRUE(content.size() < 4096) << "the file keeps to one page";
    ASSERT_EQ(mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST, true) << strerror(errno);
    ASSERT_EQ(mount("qvx-full", dir.c_str(), "tmpfs", 0, "size=8k"), 0) << strerror(errno);
    ASSERT_TRUE(ApplianceTest::WriteFile(dir + "/file", content));
    ASSERT_TRUE(ApplianceTest::WriteFile(dir + "/filler", "x"));
    struct statvfs fs {};
    ASSERT_EQ(statvfs(dir.c_str(), &fs), 0);
    ASSERT_EQ(fs.f_bavail, 0u) << "the file system is not full";
    if (!ApplianceTest::PathExists(path)) {
        ASSERT_TRUE(ApplianceTest::WriteFile(path, ""));
    }
    ASSERT_EQ(mount((dir + "/file").c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
}

// The folder's content (a copy of it, links, modes and owners kept) on a
// tmpfs of its own bound over it, with exactly freeKiB (whole pages) left.
// The reset unmounts both.
inline void OnNearlyFullFileSystem(const std::string& folder, unsigned long freeKiB)
{
    const std::string dir = "/tmp/qvx-nearly-full";
    ASSERT_EQ(freeKiB % 4, 0u) << "tmpfs counts whole pages";
    ASSERT_EQ(mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST, true) << strerror(errno);
    struct statvfs fs {};
    ASSERT_EQ(statvfs(folder.c_str(), &fs), 0);
    const unsigned long used = (fs.f_blocks - fs.f_bfree) * fs.f_bsize;
    const std::string size = "size=" + std::to_string((used + 1024 * (freeKiB + 64)) / 4096 * 4096);
    ASSERT_EQ(mount("qvx-nearly-full", dir.c_str(), "tmpfs", 0, size.c_str()), 0) << strerror(errno);
    ASSERT_EQ(ApplianceTest::Run({"/bin/cp", "-a", folder + "/.", dir + "/"}).status, 0);
    ASSERT_EQ(statvfs(dir.c_str(), &fs), 0);
    ASSERT_GE(fs.f_bavail * fs.f_bsize, freeKiB * 1024);
    const size_t filler = fs.f_bavail * fs.f_bsize - freeKiB * 1024;
    if (filler > 0) {
        ASSERT_TRUE(ApplianceTest::WriteFile(dir + "/.qvx-filler", std::string(filler, 'x')));
    }
    ASSERT_EQ(statvfs(dir.c_str(), &fs), 0);
    ASSERT_EQ(fs.f_bavail * fs.f_bsize, freeKiB * 1024) << "the file system has not the room asked for";
    ASSERT_EQ(mount(dir.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
}

// dir (made when missing) on a 64 KiB tmpfs of its own, root's and 0755 as
// the appliance's folders are; the reset unmounts it.
inline void OnSmallFileSystem(const std::string& dir)
{
    ASSERT_EQ(mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST, true) << strerror(errno);
    ASSERT_EQ(mount("qvx-small", dir.c_str(), "tmpfs", 0, "size=64k,mode=0755"), 0) << strerror(errno);
}

// Fills the file system of dir with its file "filler" until pages pages of
// it are free (a page holds a small file).
inline void LeaveRoom(const std::string& dir, unsigned long pages)
{
    const std::string filler = dir + "/filler";
    ASSERT_TRUE(ApplianceTest::WriteFile(filler, ""));
    struct statvfs fs {};
    ASSERT_EQ(statvfs(dir.c_str(), &fs), 0);
    ASSERT_GE(fs.f_bavail, pages);
    ASSERT_TRUE(ApplianceTest::WriteFile(filler, std::string((fs.f_bavail - pages) * fs.f_frsize, 'x')));
    ASSERT_EQ(statvfs(dir.c_str(), &fs), 0);
    ASSERT_EQ(fs.f_bavail, pages);
}

}  // namespace qvxtest
