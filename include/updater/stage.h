// Staging for the next boot: the new root archive, the packages and the
// index-database archive are left on the data volume (gszVolume) for the boot
// scripts to unpack, and the kernel, ramdisk, updater and version file are
// copied onto the system partition for a later system migration.
#pragma once

#include <time.h>

#include "updater/check.h"

// Names on the volume.
#define UPDT_STAGED_TAR "TenvUpgrade.tar"           // the root archive decompressed
#define UPDT_STAGED_TGZ "TenvUpgrade.tar.gz"        // the root archive as it came
#define UPDT_STAGED_PACKAGES "TenvUpgradePackages"  // the package's "packages"
#define UPDT_STAGED_INDEXDB "TenvUpgradeIndexdb.tgz"

// Room kept free beyond the three unpacked sizes before the root archive is
// decompressed on the volume, in KB.
enum : int { UPDT_STAGE_HEADROOM_KB = 10240 };

// The run's code for a failed staging.
enum : int { UPDT_ERR_STAGE = 26 };

// Where the system images go: "/.tenv/patch" of the system partition mounted
// on "/tmpRoot".
#define UPDT_SYS_PATCH_DIR "/.tenv/patch"

// Table of the system patch files: four names of 64 bytes each.
enum : int { UPDT_SYS_PATCH_NAME_LEN = 64, UPDT_SYS_PATCH_COUNT = 4 };

// Stages the package of the update directory (gszUpdateDir, also the working
// directory): the root archive decompressed with fDecompress (-x) or when the
// volume has room for the three sizes of pVer, else moved; then the packages,
// the index database and the system images (best effort). A staged form is
// replaced only by its whole successor, and one whose source the update
// directory no longer holds stays. 0, or 26 when a staged name holds what no
// staging made, or after the root archive could not be placed (the archive
// and the packages staged on the volume are then removed).
int UPDTStagePatch(const UPDT_PATCH_VERSION* pVer, int fDecompress);

// Copies the system patch files of the update directory into "/.tenv/patch"
// of the system partition, mounting it on "/tmpRoot" for the copy. 0, or -1
// when they could not all be copied.
int UPDTBackupSystemImages(void);

// Copies the table of system patch file names into buf (at most 256 bytes,
// cut to cbBuf; the names lie 64 bytes apart) and sets *pCount to 4. 0, or -1
// for a NULL buffer or count or a length of 0.
int TENVSystemPatchFileGet(char* buf, int cbBuf, int* pCount);

namespace qvx::updater {

// After a run that resumed an interrupted update put the flash back as it was
// before that update: the forms a staging left on the volume that changed
// since the interrupted update's record was written (since) are that
// update's, and go too, so that the next boot does not take them with the
// old images; a form an earlier, finished update staged stays.
void RemoveStagedSince(const struct timespec& since);

}  // namespace qvx::updater
