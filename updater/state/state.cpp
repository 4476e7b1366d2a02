#include "updater/state.h"

char gszVolume[32];
char gszUpdateDir[256];
int gbGroupUpdate;
int gbInstallEnv;
char gszDevMtdPartition[10];
UPDT_MTD_DEVICE gMtdDevices[UPDT_MTD_DEVICES_MAX];
UPDT_PATCH_ENTRY gPatchInfo[UPDT_PATCH_MAX];
int gnPatchInfo;
