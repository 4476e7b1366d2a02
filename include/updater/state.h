// Process-wide state of the updater, set by main at the start of a run and
// read by the analysis, flash, boot-device, staging and rollback routines.
#pragma once

#include <cstdint>

#include "updater/flash.h"

// The data volume: "/volume1" unless -v, -r or -d names another.
enum : int { UPDT_VOLUME_LEN = 32 };
extern char gszVolume[UPDT_VOLUME_LEN];

// The update directory; after the change into it, the absolute path of the
// working directory.
enum : int { UPDT_UPDATE_DIR_LEN = 256 };
extern char gszUpdateDir[UPDT_UPDATE_DIR_LEN];

// Set by -g: a group update.
extern int gbGroupUpdate;

// Set when "/initrd" does not exist: the program runs in the installer
// environment.
extern int gbInstallEnv;

// The MTD device that holds the FIS directory ("/dev/mtd5" junior,
// "/dev/mtd7" other flash appliances, empty on a boot-device appliance).
extern char gszDevMtdPartition[10];

// Partition name to device path, copied from gMtdDevicesJunior or
// gMtdDevicesOther; all NULL (an empty table) until then.
extern UPDT_MTD_DEVICE gMtdDevices[UPDT_MTD_DEVICES_MAX];

// One row of the image table: which package file goes to which partition and,
// once planned, where it will lie and whether it is written at all.
struct UPDT_PATCH_ENTRY {
    const char* pszPartName;  // partition name, as in the FIS directory and gMtdDevices
    const char* pszFileName;  // image file in the update directory
    uint32_t ulStart;         // flash address where the partition begins
    uint32_t ulDataLen;       // bytes of image data
    uint32_t ulSize;          // partition length in bytes
    int32_t nBalance;         // erase blocks of the partition minus those the data needs
    int32_t nBlockChange;     // erase blocks the re-layout adds (+) or takes (-)
    int fneedupdate;          // 1 when the image is to be written
    int mandatory;            // 1 when the package must carry the file (boot device)
};

// The image table, copied from one of the three templates at the start of a
// run; rows past the template are zero, so a NULL part name ends the table.
enum : int { UPDT_PATCH_INFO_MAX = 16 };
extern UPDT_PATCH_ENTRY gPatchInfo[UPDT_PATCH_INFO_MAX];
extern int gnPatchInfo;
