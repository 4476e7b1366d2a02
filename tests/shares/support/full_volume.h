// A volume with no room left, for the tests of what a write that runs out of
// room must leave behind.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "appliance.h"
#include "core/lock.h"
#include "qvx/raii.h"

namespace qvxtest {

// Fills the volume holding path with the file at path, to the last byte.
inline void FillVolume(const std::string& path)
{
    qvx::Fd fill(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fill) << path;
    const std::string block(64 * 1024, 'f');
    while (write(fill.get(), block.data(), block.size()) > 0) {
    }
    while (write(fill.get(), "f", 1) == 1) {
    }
    fsync(fill.get());
}

// The filler of NearlyFullTmp: removed, it gives /tmp its room back.
constexpr const char* kTmpFiller = "/tmp/.qvx-filler";

// /tmp on a small file system of its own holding what /tmp held, with
// freeKiB left free and the rest taken by kTmpFiller. The reset unmounts it.
inline void NearlyFullTmp(unsigned long freeKiB)
{
    const std::string dir = "/var/tmp/qvx-small-tmp";
    ASSERT_TRUE(mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST);
    ASSERT_EQ(mount("qvx-small-tmp", dir.c_str(), "tmpfs", 0, "size=1m,mode=1777"), 0);
    ApplianceTest::RunChecked({"cp", "-a", "/tmp/.", dir});
    // The lock files this process holds open stay those of the /tmp below.
    TLIBCFileLockCloseAll();
    ASSERT_EQ(mount(dir.c_str(), "/tmp", nullptr, MS_BIND, nullptr), 0);
    struct statvfs fs {};
    ASSERT_EQ(statvfs("/tmp", &fs), 0);
    const unsigned long room = fs.f_bavail * fs.f_frsize;
    ASSERT_GE(room, freeKiB * 1024);
    qvx::Fd fill(open(kTmpFiller, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(fill);
    ASSERT_EQ(posix_fallocate(fill.get(), 0, static_cast<off_t>(room - freeKiB * 1024)), 0);
    ASSERT_EQ(statvfs("/tmp", &fs), 0);
    ASSERT_EQ(fs.f_bavail * fs.f_frsize, freeKiB * 1024);
}

// For the length of work on a full file system: the database library keeps
// a handle's memory when its close fails to write the handle's pages out.
class FailedClosesMayLeak {
public:
    FailedClosesMayLeak()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    ~FailedClosesMayLeak()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
    FailedClosesMayLeak(const FailedClosesMayLeak&) = delete;
    FailedClosesMayLeak& operator=(const FailedClosesMayLeak&) = delete;
};

}  // namespace qvxtest
