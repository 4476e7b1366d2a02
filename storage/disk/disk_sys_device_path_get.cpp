// The system device and the first data device: md arrays on RAID systems,
// partitions 1 and 3 of the first disk otherwise.
#include <cstdio>

#include "core/err.h"
#include "core/info.h"
#include "storage/disk.h"

namespace {

int DevicePath(char* szDevPath, int cbDevPath, const char* raidDev, char partition)
{
    if (szDevPath == nullptr || cbDevPath <= 0) {
        TLIBC_LOG_ERR("out put szDevPath can not be NULL and path length can't be zero");
        return -1;
    }
    int n = TLIBCConfSupportRaid() ? snprintf(szDevPath, cbDevPath, "%s", raidDev)
                                   : snprintf(szDevPath, cbDevPath, "%s/%sa%c", "/dev", "sd", partition);
    return n >= 0 && n < cbDevPath ? 0 : -1;
}

}  // namespace

int TENVDiskSysDevicePathGet(char* szDevPath, int cbDevPath)
{
    return DevicePath(szDevPath, cbDevPath, "/dev/md0", '1');
}

int TENVDiskFirstDataDevicePathGet(char* szDevPath, int cbDevPath)
{
    return DevicePath(szDevPath, cbDevPath, "/dev/md2", '3');
}
