// Disks, their ports and partitions: "sd" disks ("sda", partitions "sda3"),
// the boot device "tenvboot" and the "isd" device. The port of a disk is told
// by the bitmaps "usbportcfg", "esataportcfg", "internalportcfg" and
// "cacheportcfg" of "/etc.defaults/tenvinfo.conf" (bit n: the disk whose third
// letter is 'a' + n), read once per process.
#pragma once

#include <cstdint>

#include "core/szlist.h"

// Where a disk hangs.
enum DISK_PORT_TYPE : int32_t {
    DISK_PORT_NONE = 0,      // no answer
    DISK_PORT_INTERNAL = 1,  // internal bay
    DISK_PORT_ESATA = 2,
    DISK_PORT_EUNIT = 3,  // expansion unit behind an eSATA port
    DISK_PORT_USB = 4,
    DISK_PORT_BOOT = 5,   // "tenvboot"
    DISK_PORT_ISD = 6,    // "isd"
    DISK_PORT_CACHE = 7,  // cache slot
    DISK_PORT_OTHER = 8,  // an "sd" disk on none of the configured ports
};

// Container bits of a disk (DISK_PATH_INFO and the space code's disk sets).
enum : int32_t {
    DISK_CONTAINER_INTERNAL = 1,
    DISK_CONTAINER_EUNIT = 2,
    DISK_CONTAINER_USB = 4,
    DISK_CONTAINER_ESATA = 8,
    DISK_CONTAINER_CACHE = 32,
};

// The answer of TENVDiskPathParse.
struct DISK_PATH_INFO {
    int32_t diskIndex;      // 1 for sda; for an expansion-unit disk its position in the unit + 1
    int32_t containerType;  // DISK_CONTAINER_*
    int32_t reserved;       // always 0
    int32_t partNum;        // 0 for a whole disk
};

// Port of a disk or partition path, with or without "/dev/".
DISK_PORT_TYPE TENVExternalDiskPortCheck(const char* szPath);
// Appends the disks of one port type and sorts the list; 0 or -1.
int TENVExternalDiskPortEnum(DISK_PORT_TYPE type, TLIBSZLIST** ppList);
// The names of the expansion units' disks, each followed by a blank; with
// bOpenCheck only those that open read-write. 0 when at least one was
// written, -1 otherwise.
int TENVExternalDiskPortEnumEUnit(int bOpenCheck, char* szBuf, int cbBuf);
// Index, container bit and partition number of a disk or partition path; 0 or -1.
int TENVDiskPathParse(const char* szPath, DISK_PATH_INFO* pInfo);

// A disk copy (the storage manager's dd) reports its progress in
// "/tmp/tenvdd.<disk>.<pid>" as "copied/total" bytes.
// Copied and total MiB of the disk's running copy; 0 (the outs untouched
// when none runs), -1 for a progress line that does not read.
int TENVDiskDdStatusGet(const char* szDevPath, uint64_t* pCopiedMiB, uint64_t* pTotalMiB);
// Kills the disk's running copy; 0 (also when none runs) or -1.
int TENVDiskDdKill(const char* szDevPath);

// Partition number of a name ("sdb10" gives 10) with its disk name in szDisk;
// 0 without a number; -1 on error.
int TENVDiskPartitionNumGet(const char* szPartName, char* szDisk, int cbDisk);
// The path cut at its first digit; 0 or -1.
int TENVDiskPartitionNumRemove(const char* szPartPath, char* szDiskPath, int cbDiskPath);
// "sda" and 3 give "sda3" ("/dev/" in front of the disk is dropped); 0 or -1.
int TENVDiskDevicePartitionNameGet(const char* szDisk, int partNum, char* szBuf, int cbBuf);
// "sda" and 3 give "/dev/sda3"; 0 or -1.
int TENVDiskDevicePartitionPathGet(const char* szDisk, int partNum, char* szBuf, int cbBuf);
// The system device: "/dev/md0" with RAID support, else "/dev/sda1"; 0 or -1.
int TENVDiskSysDevicePathGet(char* szDevPath, int cbDevPath);
// The first data device: "/dev/md2" with RAID support, else "/dev/sda3"; 0 or -1.
int TENVDiskFirstDataDevicePathGet(char* szDevPath, int cbDevPath);

// Size of a block device in 512-byte sectors: 1, 0 when the device does not
// exist (ENXIO), -1 on other failures.
int TENVDiskSizeGet(const char* szDevPath, uint64_t* pSectors);
// Reads one 512-byte sector ("/dev/" put in front of a bare name); 0 or -1.
int TENVReadOneSectorFromDev(const char* szDev, uint64_t sector, unsigned char* pBuf);
