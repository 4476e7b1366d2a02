// Checks of an update package against the appliance before anything is
// written: the package's version file, the installed system's version and
// model, the room on the system partition and on an internal data volume, and
// (in the installer environment) the system installed on the disk.
#pragma once

#include <cstdint>

// Error codes of the analysis; each becomes the updater's exit status.
enum : int {
    UPDT_ERR_MOUNT_SYS = 5,      // the disk's system partition cannot be mounted
    UPDT_ERR_SYS_VERSION = 6,    // installed version unreadable or invalid
    UPDT_ERR_PATCH_VERSION = 7,  // package version file missing, unreadable or invalid
    UPDT_ERR_SYS_MODEL = 8,      // installed model unreadable
    UPDT_ERR_PATCH_MODEL = 9,    // package model missing
    UPDT_ERR_BUILD = 10,         // package build not newer
    UPDT_ERR_MODEL = 12,         // model differs
    UPDT_ERR_MAJOR = 13,         // major version 1 or less on either side
    UPDT_ERR_SPACE = 16,         // system partition or volume too small
    UPDT_ERR_TOO_OLD = 20,       // installed system older than QVX 4.0
};

enum : int { UPDT_UNIQUE_LEN = 33 };

// The installed system's version ("etc.defaults/tenvinfo.conf" and
// "etc.defaults/VERSION" under a root).
struct UPDT_SYS_VERSION {
    char unique[UPDT_UNIQUE_LEN];  // the model
    int major;
    int minor;
    int qvxversion;  // major x 100 + (minor mod 100)
    int build;
    int buildphase;
};

// The package's version (its "VERSION"); sizes in KB.
struct UPDT_PATCH_VERSION {
    char unique[UPDT_UNIQUE_LEN];
    int major;
    int minor;
    int buildphase;
    int build;
    int qvxversion;
    int64_t extractsize;         // the unpacked root archive
    int64_t packageextractsize;  // the unpacked packages
    int64_t indexdbextractsize;  // the unpacked index database
};

// Modes of UPDTCheckVersion.
enum : int {
    UPDT_CHECK_NEWER = 0,       // the package build must be higher
    UPDT_CHECK_SAME_BUILD = 1,  // the same build is accepted too
};

#define UPDT_SYS_ROOT_MOUNT "/tmpRoot"

// Reads the installed version under root. 0, or -1 with *pErr 8 (model
// unreadable) or 6.
int UPDTGetSystemVersion(const char* szRoot, UPDT_SYS_VERSION* pVer, int* pErr);

// Reads "<dir>/VERSION". 0, or -1 with *pErr 9 ("unique" missing) or 7.
int UPDTGetPatchVersion(const char* szDir, UPDT_PATCH_VERSION* pVer, int* pErr);

// Compares the installed and the package version. Outside the installer
// environment a system older than QVX 4.0 is refused with a sentence in the
// message file. 0, or -1 with *pErr 13, 20 or 10.
int UPDTCheckVersion(const UPDT_SYS_VERSION* pSys, const UPDT_PATCH_VERSION* pPatch, int bInstallEnv, int mode,
                     int* pErr);

// 1 when the system partition of the old layout (first partition of
// sectors sectors) can grow into the room before the data partition.
int UPDTIsSysPartitionResizable(int64_t sectors);

// 1 when the system partition can take a root archive of extractKB KB, else 0.
int UPDTCheckSysPartitionSize(int64_t extractKB);

// Whether an internal data volume has room for packages of packageKB KB
// (twice that is needed). 0, or -1 after writing the sentence to the message
// file. An appliance without internal volumes passes.
int CheckPackageSize(int64_t packageKB);

// The whole analysis of the package in gszUpdateDir. 0 or the error code.
int UPDTAnalyze(int bInstallEnv, UPDT_PATCH_VERSION* pVer);

// Mounts szDev on szMountPoint (made when missing); 0 when mounted or already
// mounted there, else the failing command's exit status (non-zero).
int UPDTMount(const char* szDev, const char* szMountPoint);

// Forcibly unmounts szMountPoint; the exit status of umount.
int UPDTUmount(const char* szMountPoint);
