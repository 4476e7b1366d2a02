// The appliance kernel's own system calls, made by number, and the record
// its extended stat calls fill.
#pragma once

#include <cstdint>

// Call numbers of the appliance kernel (32-bit ARM).
enum : long {
    TENV_NR_UTIMENSAT = 348,  // the standard utimensat on ARM
    TENV_NR_CRTIME = 402,     // set a file's creation time
    TENV_NR_ATTR_CMD = 403,   // file attribute command
    TENV_NR_MTD_BUF = 405,    // allocate or free the flash driver's buffer
    TENV_NR_ACL_CHECK = 413,  // does the kernel manage a share folder's permissions
    TENV_NR_STAT = 419,       // extended stat by path
    TENV_NR_FSTAT = 420,      // extended stat by descriptor
    TENV_NR_LSTAT = 421,      // extended stat of a link itself
};

// Extended stat flag: look the path up component by component ignoring case.
#define TENVST_IS_CASELESS 0x10000000

// Seconds and nanoseconds as the 32-bit appliance passes them.
typedef struct {
    int32_t tv_sec;
    int32_t tv_nsec;
} TENVTIMESPEC;

#define TENVSTAT_SIZE 128

// The record the extended stat calls fill, byte for byte as the appliance's
// kernel writes it (little-endian fields at fixed offsets). Callers zero it
// before a call; read and write its fields through qvx::kernel::StatDecode
// and StatEncode (qvx/tenv_stat.h), never by casting.
typedef struct {
    unsigned char bytes[TENVSTAT_SIZE];
} TENVSTAT;

// Byte offsets of the fields in TENVSTAT.
enum : unsigned {
    TENVSTAT_OFF_DEV = 0,     // 64-bit
    TENVSTAT_OFF_INO32 = 12,  // 32-bit inode
    TENVSTAT_OFF_MODE = 16,
    TENVSTAT_OFF_NLINK = 20,
    TENVSTAT_OFF_UID = 24,
    TENVSTAT_OFF_GID = 28,
    TENVSTAT_OFF_RDEV = 32,  // 64-bit
    TENVSTAT_OFF_SIZE = 48,  // 64-bit
    TENVSTAT_OFF_BLKSIZE = 56,
    TENVSTAT_OFF_BLOCKS = 64,  // 64-bit
    TENVSTAT_OFF_ATIME = 72,   // seconds, then nanoseconds
    TENVSTAT_OFF_MTIME = 80,
    TENVSTAT_OFF_CTIME = 88,
    TENVSTAT_OFF_INO = 96,      // 64-bit
    TENVSTAT_OFF_CRTIME = 104,  // creation time: seconds at 104, nanoseconds at 108
    TENVSTAT_OFF_ATTR = 116,    // file attribute bits
};

// The fields of a TENVSTAT in host form.
typedef struct {
    uint64_t st_dev;
    uint32_t st_ino32;
    uint32_t st_mode;
    uint32_t st_nlink;
    uint32_t st_uid;
    uint32_t st_gid;
    uint64_t st_rdev;
    int64_t st_size;
    uint32_t st_blksize;
    uint64_t st_blocks;
    TENVTIMESPEC st_atim;
    TENVTIMESPEC st_mtim;
    TENVTIMESPEC st_ctim;
    uint64_t st_ino;
    TENVTIMESPEC st_crtim;
    uint32_t st_attr;
} TENVSTAT_FIELDS;

// The calls. Each returns the kernel's result: 0 (or the call's answer), or
// -1 with errno set. They set no error code of the library.

// 419, 421, 420: extended stat following links, of a link itself, of a descriptor.
int TENVStat(const char* path, int flags, TENVSTAT* st);
int TENVLStat(const char* path, int flags, TENVSTAT* st);
int TENVFStat(int fd, int flags, TENVSTAT* st);
// 402: sets a file's creation time.
int TENVUtime(const char* path, const TENVTIMESPEC* crtime);
// 348: utimensat (dirfd, path, access and modification times or NULL for
// "now", 0 or AT_SYMLINK_NOFOLLOW).
int TENVUtimensat(int dirfd, const char* path, const TENVTIMESPEC times[2], int flags);
// 403: a file attribute command (0x203, 0x206 ...); callers ignore the result.
int TENVAttrCmd(const char* path, int cmd);
// 413: above 0 the kernel manages the new share folder's permissions; 0 or
// less, the caller opens the folder up itself.
int TENVAclCheck(const char* path, int id, int kind);
// 405: 1 allocates the flash driver's buffer, 0 frees it.
int TENVMtdDriverBuf(int allocate);
