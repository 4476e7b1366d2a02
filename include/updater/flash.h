// The updater's view of the on-board flash: the appliance kind, which MTD
// character device holds which partition, the RedBoot FIS directory, and the
// device operations the image writer is built from.
//
// Records that lie on the flash or go to the kernel are encoded and decoded
// field by field in little-endian order; the structs below are the updater's
// in-memory form only.
#pragma once

#include <cstdint>

// Requests of the appliance's MTD character devices. The first four are the
// standard MTD ones; the last two belong to the appliance's own kernel.
enum : unsigned long {
    TENV_MTD_MEMGETINFO = 0x80204D01UL,
    TENV_MTD_MEMERASE = 0x40084D02UL,
    TENV_MTD_MEMLOCK = 0x40084D05UL,
    TENV_MTD_MEMUNLOCK = 0x40084D06UL,
    TENV_MTD_PART_RESIZE = 0x40084D16UL,
    TENV_MTD_FIS_UPDATE = 0x401C4D17UL,
};

// The kernel's MTD information record (MEMGETINFO): 32 bytes, of which the
// updater reads the total size and the erase-block size.
enum : int {
    TENV_MTD_INFO_LEN = 32,
    TENV_MTD_INFO_SIZE_OFFSET = 8,
    TENV_MTD_INFO_ERASESIZE_OFFSET = 12,
};

// qvx/mtd_info.h reads the two fields.

// One row of a device table: partition name and its MTD device. A table ends
// with a row of two NULLs.
struct UPDT_MTD_DEVICE {
    const char* pszName;
    const char* pszDevice;
};

// The device tables of a junior (six partitions) and of any other flash
// appliance (eight), each with its closing row. The run copies one of them
// into gMtdDevices (updater/state.h).
enum : int { UPDT_MTD_DEVICES_MAX = 9 };
extern const UPDT_MTD_DEVICE gMtdDevicesJunior[7];
extern const UPDT_MTD_DEVICE gMtdDevicesOther[UPDT_MTD_DEVICES_MAX];

// One entry of the RedBoot FIS directory. On the flash it is 256 bytes:
// name (16, NUL-padded), flash_base, mem_base, size, entry_point, data_length
// (little-endian 32-bit each), then RedBoot's further fields, which the
// updater carries along without reading. In memory the entry keeps the same
// 256-byte size, so a directory copy is sized in bytes as on the flash.
enum : int { FIS_ENTRY_LEN = 256, FIS_NAME_LEN = 16 };
struct FIS_DIR_ENTRY {
    char name[FIS_NAME_LEN];
    uint32_t flash_base;
    uint32_t mem_base;
    uint32_t size;
    uint32_t entry_point;
    uint32_t data_length;
    unsigned char rest[FIS_ENTRY_LEN - 36];
};
static_assert(sizeof(FIS_DIR_ENTRY) == FIS_ENTRY_LEN);

// Argument of the FIS request (28 bytes on the wire): the entry of that name
// gets the given base, size and data length.
enum : int { FIS_ENTRY_UPDATE_LEN = 28 };
struct FIS_ENTRY_UPDATE {
    char name[FIS_NAME_LEN];
    uint32_t flash_base;
    uint32_t size;
    uint32_t data_length;
};

// Argument of the partition request (8 bytes on the wire), in bytes.
enum : int { MTD_PART_RESIZE_LEN = 8 };
struct MTD_PART_RESIZE {
    uint32_t start;
    uint32_t size;
};

// Non-zero when the appliance boots from a separate boot device.
int TENVManUtilIsUsbBoot(void);
// 1 on a junior (six-partition) appliance, else 0.
int TENVManUtilIsJunior(void);

// Device of a partition in gMtdDevices (name ignoring case), or NULL.
const char* SzUPDTGetDeviceByName(const char* pszName);
// Index of the partition's entry in a FIS directory copy (name ignoring case), or -1.
int GetIdxByName(const char* pszName, const FIS_DIR_ENTRY* pEntries, int nEntries);

// Clears buf and fills it with the device's MTD information record; cbBuf must
// be at least 32. 0 or -1.
int TENVMTDGetDeviceInfo(const char* pszDevice, void* buf, int cbBuf);

// Reads the FIS directory from the device into pEntries (cbBuf bytes) and
// returns the number of entries, storing their byte count in *pcbUsed; -1 on
// failure. pEntries NULL with cbBuf 0 asks only for the count and size.
int TENVMTDGetPartitionInfo(const char* pszDevice, FIS_DIR_ENTRY* pEntries, int cbBuf, int* pcbUsed);

// Whole-device operations: 0 or -1.
int TENVMTDErasePartition(const char* pszDevice);
int TENVMTDUnlockPartition(const char* pszDevice);
int TENVMTDILock(const char* pszDevice, int fLock);

// Moves and resizes the device's partition (bytes). 0 or -1.
int TENVMTDModifyPartitionSize(const char* pszDevice, uint32_t ulStart, uint32_t ulSize);

// Rewrites the FIS entry named in pEntry through the device that holds the
// directory. 0 or -1.
int TENVMTDModifyFISEntry(const char* pszDevice, const FIS_ENTRY_UPDATE* pEntry);
