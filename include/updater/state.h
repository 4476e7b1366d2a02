// Process-wide state of the updater, set at the start of a run and read by
// the flash, image and rollback routines.
#pragma once

#include "updater/flash.h"

// The MTD device that holds the FIS directory ("/dev/mtd5" junior,
// "/dev/mtd7" other flash appliances, empty on a boot-device appliance).
extern char gszDevMtdPartition[10];

// Partition name to device path, copied from gMtdDevicesJunior or
// gMtdDevicesOther; all NULL (an empty table) until then.
extern UPDT_MTD_DEVICE gMtdDevices[UPDT_MTD_DEVICES_MAX];
