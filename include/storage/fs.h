// Mounted file systems: which file system is mounted where and how full it is,
// the type of the file system holding a path, mount points, unmounting image
// and remote mounts, directory trees, superblock types and the progress of
// mkfs and resize2fs. Every call reads "/proc/mounts" afresh ("aufs" entries
// are ignored); nothing is cached.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "core/szlist.h"

// A file system's number: its position in the name table; -1 any other.
enum FS_TYPE : int32_t {
    FS_TYPE_UNKNOWN = -1,
    FS_TYPE_REISERFS = 0,
    FS_TYPE_VFAT = 1,
    FS_TYPE_EXT3 = 2,  // also ext2, ext4 by magic, NFS and tmpfs
    FS_TYPE_EXT4 = 3,  // only from the mount table's type text
    FS_TYPE_NTFS = 4,
    FS_TYPE_CIFS = 5,
    FS_TYPE_HFSPLUS = 6,
    FS_TYPE_ISO9660 = 7,
    FS_TYPE_UDF = 8,
};

// Access of a mounted file system; also the bits of a path filter's mask.
enum : int32_t {
    FS_ACCESS_RW = 1,
    FS_ACCESS_RO = 2,
};

#define FS_INFO_PATH_MAX 256

// One mounted file system (one zero-filled heap block; FSInfoFree).
struct FS_INFO {
    char szMountPoint[FS_INFO_PATH_MAX];  // as the caller asked for it
    char szDevice[FS_INFO_PATH_MAX];      // the mount table's device field
    uint64_t ullAvailBytes;               // f_bavail x f_bsize
    uint64_t ullTotalBytes;               // f_blocks x f_bsize
    int32_t access;                       // FS_ACCESS_RW or FS_ACCESS_RO
    FS_TYPE fsType;
};

// Which mount points TENVFSPathEnum keeps: a prefix (NULL: any) and an access
// mask (FS_ACCESS_RW, FS_ACCESS_RO or both; 0: any).
struct FS_PATH_FILTER {
    const char* szPrefix;
    int accessMask;
};

// One slot per list item, in list order, holding the record of that mount point
// or NULL; the number of records made, or -1 (then *pppInfo is NULL). The
// caller frees each record with FSInfoFree and the array with free().
int FSInfoGetAll(const TLIBSZLIST* pList, FS_INFO*** pppInfo);
// The record of one mount point (NULL and 0 when it is not mounted); -1 on failure.
int FSInfoGet(const char* szMountPoint, FS_INFO** ppInfo);
void FSInfoFree(FS_INFO* pInfo);

// FS_TYPE of the file system holding the path (ext4 counts as FS_TYPE_EXT3);
// with bFallback, a missing path asks about the working directory instead.
int TENVGetFSType(const char* szPath, int bFallback);
// Bytes available to ordinary users on the file system holding the path; 0 on failure.
uint64_t TENVFSGetFSAvailSize(const char* szPath);
// Appends the mount points the filter keeps (NULL: all), in mount-table order; 0 or -1.
int TENVFSPathEnum(const FS_PATH_FILTER* pFilter, TLIBSZLIST** ppList);
// 1 when a file system is mounted at the path or below it, 0 when not, -1 on failure.
int TENVFSHasMountPoint(const char* szPath);
// Unmounts the cifs, iso9660 and udf mounts (those of fsMask) at the path, or
// below it too with bWholeTree 1, through "/usr/tenv/bin/tenvmount --remove"; 0 or -1.
int TENVFSIsoRemoteUnmount(const char* szPath, int fsMask, int bWholeTree);
// Makes every missing directory of the path. mode -1: 0777 under the umask;
// uid and gid both -1: owner unchanged, one of them -1: the effective id.
// bReplace removes a non-directory in the way. *ppEnd (optional) points into
// szPath: at its end on success, at the end of the failing component on failure.
int TENVFSMkdirP(const char* szPath, const char** ppEnd, int bReplace, uid_t uid, gid_t gid, int mode);
// Sum of the sizes of the regular files of the tree (names beginning "." left
// out); 0 on failure.
uint64_t TENVFSGetFullDirSize(const char* szDir);

// 1 << FS_TYPE of a file-system name, 0 for a name outside the table.
int TENVFSTypeNameToBit(const char* szName);
// 0 for mask 0; for types 0 to 6 the type's bit of the mask (0 or 1); else -1.
int TENVFSTypeMaskTest(int fsType, int mask);
// FS_TYPE of a file-system name, or -1.
int TENVFSGetFSIdByName(const char* szName);

// From the superblock of a device: 6 HFS+, 3 ext4, 2 ext2/ext3, else -1.
int TENVFSGetExtType(const char* szDevPath);
// The same for ext only: 3 ext4, 2 ext2/ext3, else -1.
int TENVFSGetExtOnlyType(const char* szDevPath);
// The ext-only answer for the device mounted at a volume path.
int TENVFSGetExtTypeByPath(const char* szFSPath);
// 1 when the device carries the converted-file-system marker, else 0.
int TENVFSIsRs2Fs(const char* szDevName);
// The device of the "/volume..." file system holding the path ("/dev/..."
// paths are returned as they are); 0 or -1.
int TENVFSVolPathToDevPath(const char* szPath, char* szBuf, int cbBuf);

// Blocks done and in all of a running mkfs ("/tmp/mkfs.progress.<name>"); 0 or -1.
int TENVFSMkfsStatusGet(const char* szDevPath, uint64_t* pDone, uint64_t* pTotal);
// Percent done of a running resize2fs ("/tmp/resize2fs.progress.<name>"); 0 or
// -1 (with 0.0) once no resize2fs has run for five checks a second apart.
int TENVFSExpandProgress(const char* szDevPath, float* pPercent);
