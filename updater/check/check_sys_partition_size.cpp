#include <cstdint>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "core/err.h"
#include "core/info.h"
#include "qvx/raii.h"
#include "storage/partition.h"
#include "updater/check.h"

namespace {

// The system partition's capacity in KB; 0 when it cannot be told.
uint32_t SysPartitionCapacityKB()
{
    if (TLIBCConfSupportRaid()) {
        const char* dev = "/dev/md0";
        qvx::Fd fd(open(dev, O_RDONLY | O_CLOEXEC));
        if (!fd) {
            TLIBC_LOG_ERR("Failed to open [%s]", dev);
            return 0;
        }
        uint64_t bytes = 0;
        if (ioctl(fd.get(), BLKGETSIZE64, &bytes) != 0) {
            TLIBC_LOG_ERR("Failed to ioctl get size [BLKGETSIZE64]");
            return 0;
        }
        return static_cast<uint32_t>(bytes / 1024);
    }
    uint64_t start = 0;
    int id = 0;
    int64_t sectors = RCPartitionConfigs(1, "/dev/hda", &start, &id);
    if (sectors < 0) {
        TLIBC_LOG_ERR("RCPartitionConfigs(/dev/hda1) failed");
        return 0;
    }
    // An old layout that can grow counts with the size it will have.
    if (UPDTIsSysPartitionResizable(sectors)) {
        return 361431;
    }
    return static_cast<uint32_t>(sectors / 2);
}

}  // namespace

int UPDTCheckSysPartitionSize(int64_t extractKB)
{
    uint32_t capacity = SysPartitionCapacityKB();
    // A size from the package's file so large that the sum overflows needs
    // more than any partition has.
    int64_t needed = 0;
    if (__builtin_add_overflow(extractKB, 10240, &needed)) {
        needed = INT64_MAX;
    }
    if (needed <= static_cast<int64_t>(capacity)) {
        return 1;
    }
    TLIBC_LOG_ERR("System Partition is not sufficient. (%lu < %lld)", static_cast<unsigned long>(capacity),
                  static_cast<long long>(needed));
    return 0;
}
