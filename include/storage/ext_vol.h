// Volumes of external disks (USB, SD card, eSATA): what the hot-plug
// handling mounted of one disk, as a whole ("/volumeUSB1/usbshare") or
// partition by partition ("/volumeUSB1/usbshare1-2"), with share name, display
// name, size and state.
#pragma once

#include <cstdint>

// States of a volume.
enum : int32_t {
    EXT_VOL_NORMAL = 0,
    EXT_VOL_CORRUPT = 1,     // the mount options say "corrupt"
    EXT_VOL_UNREADABLE = 2,  // the disk or file system cannot be read
};

#define EXT_DISK_PARTS_MAX 512

// One volume of an external disk.
struct EXT_VOL_INFO {
    uint64_t sizeMiB;  // rounded up
    uint64_t usedMiB;  // size less the space ordinary users may still fill
    int32_t state;     // EXT_VOL_*
    char szShareName[128];
    char szSharePath[128];
    char szFSName[64];  // the mount table's type ("fuseblk" written "ntfs")
    char szDisplayName[64];
    char szMountPoint[128];
    int32_t mounted;
};

// One mounted partition of a disk.
struct EXT_DISK_PART {
    int32_t partNum;  // -1: the mount table names the whole disk
    int32_t reserved;
    EXT_VOL_INFO vol;
};

// Every mounted partition of one disk (a large record: callers allocate it).
struct EXT_DISK_PARTS_INFO {
    uint64_t diskSizeMiB;
    uint64_t reserved;
    int32_t state;   // EXT_VOL_UNREADABLE when the disk's size or first sector cannot be read
    int32_t backup;  // 1 for a USB backup disk
    int32_t partCount;
    int32_t postfixNum;  // -1 when unknown
    char szDisplayName[64];
    char szBackupFSName[64];                  // a backup disk without mounted partitions
    char* rgszShareName[EXT_DISK_PARTS_MAX];  // each entry's share name
    EXT_DISK_PART part[EXT_DISK_PARTS_MAX];
};

// The first mounted volume of a USB disk (also 0 when none is mounted); 0 or -1.
int TENVDiskUSBDevGetVolInfo(const char* szDev, EXT_VOL_INFO* pInfo);
// The first mounted volume of an eSATA disk; 0 or -1.
int TENVSATAGetVolInfo(const char* szDev, EXT_VOL_INFO* pInfo);
// Every mounted partition of a disk (bUSB: 1 USB or SD card, 0 eSATA); 0 or -1.
int TENVVolumePartsInfoGetByDev(const char* szDev, EXT_DISK_PARTS_INFO* pInfo, int bUSB);
