/*
 * Defines the updater's shared state; gUpdateDirFd starts as AT_FDCWD, which the *at calls take as
 * the current folder.
 */
#include "updater/state.h"

#include <fcntl.h>

char gszVolume[UPDT_VOLUME_LEN] = "/volume1";
char gszUpdateDir[UPDT_UPDATE_DIR_LEN];
int qvx::updater::gUpdateDirFd = AT_FDCWD;
int gbGroupUpdate;
int gbInstallEnv;
char gszDevMtdPartition[10];
UPDT_MTD_DEVICE gMtdDevices[UPDT_MTD_DEVICES_MAX];
UPDT_PATCH_ENTRY gPatchInfo[UPDT_PATCH_MAX];
int gnPatchInfo;
