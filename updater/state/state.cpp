#include "updater/state.h"

char gszDevMtdPartition[10];
UPDT_MTD_DEVICE gMtdDevices[UPDT_MTD_DEVICES_MAX];
