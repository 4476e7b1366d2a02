/*
 * Builds a DISK_INFO for a disk or partition path. The path's place is parsed, the partition
 * number is dropped to reach the whole disk, and that disk's size, model and temperature are read.
 * It returns 1 with a record that the caller frees with TENVDiskInfoFree, 0 when the disk is
 * absent, and -1 otherwise.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/err.h"
#include "storage/disk_info.h"
#include "storage/smart.h"

void TENVDiskInfoFree(DISK_INFO* pInfo) { free(pInfo); }

int TENVDiskInfoGet(const char* szPath, DISK_INFO** ppInfo)
{
    if (szPath == nullptr || ppInfo == nullptr) {
        TLIBC_LOG_ERR("bad paramters");
        return -1;
    }
    // calloc zeroes every field, so a value that is never read stays zero.
    auto* info = static_cast<DISK_INFO*>(calloc(1, sizeof(DISK_INFO)));
    if (info == nullptr) {
        TLIBC_LOG_ERR("Failed to calloc for %s, errno=%m", szPath);
        return -1;
    }
    char disk[128];
    // A parse failure skips the reads and falls to the -1 return.
    if (TENVDiskPathParse(szPath, &info->place) != 0) {
        TLIBC_LOG_ERR("Failed to parse disk path %s", szPath);
    } else if (TENVDiskPartitionNumRemove(szPath, disk, sizeof disk) == 0) {
        std::string dev = strncmp(disk, "/dev", 4) == 0 ? disk : std::string("/dev/") + disk;
        // A longer path is cut to fit szDevPath and still terminated.
        info->szDevPath[dev.copy(info->szDevPath, sizeof info->szDevPath - 1)] = '\0';
        uint64_t sectors = 0;
        // The size request logs its own failures; a missing disk is quiet.
        int r = TENVDiskSizeGet(info->szDevPath, &sectors);
        if (r == 1) {
            // Sectors are 512 bytes: 1953525168 sectors make 1000204886016 bytes.
            info->size = sectors * 512;
            // A missing model leaves an empty string but does not fail the call.
            if (DISKILnxDiskGetModel(info->szDevPath, info->szModel, sizeof info->szModel) != 0) {
                info->szModel[0] = '\0';
            }
            info->temperature = TENVDiskTemperatureGet(info->szDevPath);
            *ppInfo = info;
            return 1;
        }
        if (r == 0) {
            free(info);
            return 0;
        }
    }
    free(info);
    return -1;
}
