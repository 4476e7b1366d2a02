// Partition names and paths made from a disk and a partition number.
#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "storage/disk.h"

int TENVDiskDevicePartitionNameGet(const char* szDisk, int partNum, char* szBuf, int cbBuf)
{
    if (szDisk == nullptr || szBuf == nullptr || cbBuf <= 0) {
        TLIBC_LOG_ERR("out put szPartitionPath can not be NULL and path length can't be zero");
        return -1;
    }
    // "/dev/sdb" becomes "sdb". A bare "/dev" skips only four characters, so the string stays
    // terminated.
    if (strncmp(szDisk, "/dev", 4) == 0) {
        szDisk += szDisk[4] == '\0' ? 4 : 5;
    }
    // Any disk name starting with "tenvboot" is refused.
    if (strncmp(szDisk, "tenvboot", 8) == 0) {
        TLIBC_LOG_ERR("we don't generate tenvboot partition name here");
        return -1;
    }
    // The number is appended directly to the name: ("/dev/sdb", 3) gives "sdb3". A result cut
    // short by cbBuf returns -1.
    int n = snprintf(szBuf, cbBuf, "%s%d", szDisk, partNum);
    return n >= 0 && n < cbBuf ? 0 : -1;
}

int TENVDiskDevicePartitionPathGet(const char* szDisk, int partNum, char* szBuf, int cbBuf)
{
    // A name of 64 bytes or more makes the name step fail, and so this call fails.
    char name[64];
    if (szBuf == nullptr || cbBuf <= 0 || TENVDiskDevicePartitionNameGet(szDisk, partNum, name, sizeof(name)) != 0) {
        TLIBC_LOG_ERR("fail to get device partition name");
        return -1;
    }
    // Gives "/dev/sdb3" for that example.
    int n = snprintf(szBuf, cbBuf, "%s/%s", "/dev", name);
    return n >= 0 && n < cbBuf ? 0 : -1;
}
