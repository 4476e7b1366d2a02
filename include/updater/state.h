// Process-wide state of the updater, set at the start of a run and read by
// the flash, image and rollback routines.
#pragma once

#include "updater/flash.h"
#include "updater/image.h"

// The data volume ("/volume1" unless the command line names another).
extern char gszVolume[32];

// The update directory, an absolute path once the run has entered it.
extern char gszUpdateDir[256];

// Set by -g: a group update takes no backups and does no rollback.
extern int gbGroupUpdate;

// Set when the program runs in the installer environment.
extern int gbInstallEnv;

// The MTD device that holds the FIS directory ("/dev/mtd5" junior,
// "/dev/mtd7" other flash appliances, empty on a boot-device appliance).
extern char gszDevMtdPartition[10];

// Partition name to device path, copied from gMtdDevicesJunior or
// gMtdDevicesOther; all NULL (an empty table) until then.
extern UPDT_MTD_DEVICE gMtdDevices[UPDT_MTD_DEVICES_MAX];

// The image table, copied from one of the templates of updater/image.h; rows
// past the template stay zero, so a NULL part name ends it.
extern UPDT_PATCH_ENTRY gPatchInfo[UPDT_PATCH_MAX];
extern int gnPatchInfo;
