// What the space map records of a disk: its place, whole-disk device, model,
// size and temperature.
#pragma once

#include <cstdint>

#include "storage/disk.h"

// One disk; a zero-filled heap block released with TENVDiskInfoFree.
struct DISK_INFO {
    DISK_PATH_INFO place;  // partNum: the partition of the path asked for
    char szDevPath[128];   // "/dev/" and the name cut at its first digit
    char szModel[128];     // sysfs model, empty when it cannot be read
    uint64_t size;         // bytes, whole 512-byte sectors
    int32_t temperature;   // degrees; -1 unknown, 0 for a reading above 200
};

// 1 with a new record, 0 when the disk does not exist (ENXIO), -1 on failure.
int TENVDiskInfoGet(const char* szPath, DISK_INFO** ppInfo);
// NULL is allowed.
void TENVDiskInfoFree(DISK_INFO* pInfo);
// The first line of the disk's sysfs model file; 0 or -1.
int DISKILnxDiskGetModel(const char* szDevPath, char* szBuf, int cbBuf);
// 1 when the device opens and tells its size, 0 when not, -1 (0x0D00) for no path.
int TENVDiskIsExist(const char* szDevPath);
