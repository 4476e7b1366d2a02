/*
 * Fills a DISK_PATH_INFO for a disk or partition path. The port type from
 * TENVExternalDiskPortCheck picks the container, and the trailing digits give the partition
 * number. The disk index comes from the expansion unit's lookup or from the drive letter.
 */
#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "storage/disk.h"
#include "storage/ebox.h"

namespace {

// An unknown port type is logged and counted as internal.
int32_t ContainerOf(DISK_PORT_TYPE type)
{
    switch (type) {
    case DISK_PORT_INTERNAL:
        return DISK_CONTAINER_INTERNAL;
    case DISK_PORT_ESATA:
        return DISK_CONTAINER_ESATA;
    case DISK_PORT_EUNIT:
        return DISK_CONTAINER_EUNIT;
    case DISK_PORT_USB:
        return DISK_CONTAINER_USB;
    case DISK_PORT_CACHE:
        return DISK_CONTAINER_CACHE;
    default:
        TLIBC_LOG_ERR("Unknown diskType");
        return DISK_CONTAINER_INTERNAL;
    }
}

}  // namespace

int TENVDiskPathParse(const char* szPath, DISK_PATH_INFO* pInfo)
{
    if (szPath == nullptr || pInfo == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    DISK_PORT_TYPE type = TENVExternalDiskPortCheck(szPath);
    if (type == DISK_PORT_NONE) {
        TLIBC_LOG_ERR("bad paramters: unknown device, disk path: %s", szPath);
        return -1;
    }
    const char* name = strncmp(szPath, "/dev/", 5) == 0 ? szPath + 5 : szPath;
    char disk[32];
    // The disk name is cut to 31 characters. A number too large for 32 bits fails here.
    int partNum = TENVDiskPartitionNumGet(name, disk, sizeof(disk));
    if (partNum < 0) {
        return -1;
    }
    int32_t container = ContainerOf(type);
    int32_t index;
    if (type == DISK_PORT_EUNIT) {
        // The unit lists its disks as "/dev/sde": a partition is looked up by
        // its disk, so that sde3 gets the index of sde.
        char path[64];
        snprintf(path, sizeof(path), "%s/%s", "/dev", disk);
        char model[32];
        index = TENVEBoxDiskLocate(path, model, sizeof(model)) + 1;
        // A lookup result of -1 or below gives index 0.
        if (index < 0) {
            index = 0;
        }
    } else {
        // ASCII 'a' is 97, so "sdc" gives 99 - 96 = 3. A name without "sd" uses its first
        // character.
        index = (strncmp(name, "sd", 2) == 0 ? name[2] : name[0]) - 96;
    }
    pInfo->diskIndex = index;
    pInfo->containerType = container;
    pInfo->reserved = 0;
    pInfo->partNum = partNum;
    return 0;
}
