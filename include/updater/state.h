// Process-wide state of the updater, set by main at the start of a run and
// read by the analysis, flash, boot-device, staging and rollback routines.
#pragma once

#include <cstdint>

#include "updater/flash.h"
#include "updater/image.h"

// The data volume: "/volume1" unless -v, -r or -d names another.
enum : int { UPDT_VOLUME_LEN = 32 };
extern char gszVolume[UPDT_VOLUME_LEN];

// The update directory; after the change into it, the absolute path of the
// working directory.
enum : int { UPDT_UPDATE_DIR_LEN = 256 };
extern char gszUpdateDir[UPDT_UPDATE_DIR_LEN];

namespace qvx::updater {
// The update directory held open from the moment the run accepted it (its
// whole path root's alone), so that a later rename of the folder or of one
// on its way leads nowhere else: every package file, backup and record is
// reached relative to it. AT_FDCWD (the working directory) until then.
extern int gUpdateDirFd;

// The data volume (gszVolume) held open once HoldDataVolume took it, -1
// until then: every step that stages, saves or removes something there
// reaches it through this descriptor, never by its path.
extern int gVolumeFd;

// Judges gszVolume once and holds it in gVolumeFd: taken only when it is a
// data volume's mount point exactly as the volume paths name one, a file
// system is mounted there, and it is root's alone (writable by no one else).
// 0, or -1 (logged; gVolumeFd -1).
int HoldDataVolume();
}  // namespace qvx::updater

// Set by -g: a group update takes no backups and does no rollback.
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

// The image table, copied from one of the templates of updater/image.h; rows
// past the template stay zero, so a NULL part name ends it.
extern UPDT_PATCH_ENTRY gPatchInfo[UPDT_PATCH_MAX];
extern int gnPatchInfo;
