// Partition names: the disk name and partition number of "sdb10", and the
// disk path of a partition path.
#include <cstdint>
#include <cstring>

#include "core/err.h"
#include "storage/disk.h"
#include "storage_log.h"

int TENVDiskPartitionNumGet(const char* szPartName, char* szDisk, int cbDisk)
{
    if (szPartName == nullptr || szDisk == nullptr || cbDisk <= 0) {
        TENV_LOG_DEBUG("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // The disk name runs up to the first '1'-'9' (a '0' stays in it: the
    // number never starts with one).
    size_t len = strcspn(szPartName, "123456789");
    if (len > static_cast<size_t>(cbDisk - 1)) {
        len = static_cast<size_t>(cbDisk - 1);
    }
    memcpy(szDisk, szPartName, len);
    szDisk[len] = '\0';
    int num = 0;
    for (const char* p = szPartName + len; *p >= '0' && *p <= '9'; ++p) {
        if (num > (INT32_MAX - (*p - '0')) / 10) {
            return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
        }
        num = num * 10 + (*p - '0');
    }
    return num;
}

int TENVDiskPartitionNumRemove(const char* szPartPath, char* szDiskPath, int cbDiskPath)
{
    if (szPartPath == nullptr || szDiskPath == nullptr || cbDiskPath <= 0) {
        TENV_LOG_DEBUG("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    size_t len = strlen(szPartPath);
    if (len >= static_cast<size_t>(cbDiskPath)) {
        TLIBC_LOG_ERR("buffer size of szDiskPath should be longer than string length of szPartPath");
        return -1;
    }
    len = strcspn(szPartPath, "0123456789");
    memcpy(szDiskPath, szPartPath, len);
    szDiskPath[len] = '\0';
    return 0;
}
