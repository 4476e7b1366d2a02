// The space block: what a space is, kept on every member disk at byte 20480
// of the whole disk, outside the partitions' data. The storage manager reads
// it back to rebuild the space map after a reboot or on another appliance.
//
// Stored layout: fixed-width texts (NUL-terminated inside their field, the
// rest NUL bytes) and 4-byte integers, big-endian. Versions 1 to 4 differ in
// which fields they carry; the writer always writes version 4:
//
//   field                  v1   v2   v3   v4
//   signature [64]          0    0    0    0
//   version                64   64   64   64
//   space type             68   68   68   68
//   reference [256]        72   72   72   72
//   reuse_space_id [128]    -    -    -  328
//   desc [512]              -    -    -  456
//   spare word              -    -  328  968
//   has LVM               328  328  332  972
//   VG path [128]         332  332  336  976
//   VG UUID [256]         460  460  464 1104
//   designed PV count     716  716  720 1360
//   array-name count        -  720  724 1364
//   array names [64] each   -  724  728 1368
//
// Older systems wrote version 1 little-endian: the version field and every
// integer of a version-1 block read little-endian when their first stored
// byte is nonzero.
#pragma once

#include <cstdint>
#include <functional>

#include "core/szlist.h"
#include "storage/raid.h"

struct SPACE_INFO;

#define TENV_BLOCK_SIGNATURE "TENVARIX_SUPER_BLOCK"

enum : int {
    TENV_BLOCK_OFFSET = 20480,    // byte of the whole disk where the block starts
    TENV_BLOCK_VERSION = 4,       // what the writer writes
    TENV_BLOCK_V4_SIZE = 1368,    // a version-4 block without names; what erasing zeroes
    TENV_BLOCK_NAME_SIZE = 64,    // one array name
    TENV_BLOCK_MAX_NAMES = 162,   // more would reach byte 32256, where partition 1 starts in the oldest layouts
    TENV_BLOCK_NAMES_INIT = 128,  // initial size of the name list
};

struct TENV_BLOCK {
    char szSignature[64];  // TENV_BLOCK_SIGNATURE when valid
    int32_t version;
    int32_t spaceType;      // SPACE_INFO type bit: 1 volume, 2 iSCSI, 4 pool, 8 SSD cache, 16 unused
    char szReference[256];  // for an SSD cache, the UUID of the array it caches
    char szReuseSpaceId[128];
    char szDesc[512];
    int32_t spare;  // carried from disk to disk unchanged
    int32_t hasLVM;
    char szVGPath[128];  // "/dev/vg%d"
    char szVGUUID[256];
    int32_t designedPVCount;
    TLIBSZLIST* pRAIDNames;  // UUIDs of the space's md arrays, at most 63 characters each
};

TENV_BLOCK* TENVSpaceBlockAlloc();
void TENVSpaceBlockFree(TENV_BLOCK* pBlock);
// Clears everything but the name list, which is emptied; version 4.
void TENVSpaceBlockReset(TENV_BLOCK* pBlock);

// 1 read, 0 no block (another signature, or version 0), -1 error.
int TENVSpaceDiskBlockGet(const char* szDisk, TENV_BLOCK* pBlock);
// Writes the block to every disk of the list; -1 at the first disk that fails
// (those before it stay written). Members of md arrays numbered 101 and up
// are skipped.
int TENVSpaceDiskBlockSet(const TLIBSZLIST* pDisks, const TENV_BLOCK* pBlock);
// Erases the block (TENV_BLOCK_V4_SIZE zero bytes) on every disk of the list
// that carries one (read first): a disk without a block is left as it is.
int TENVSpaceDiskBlockRemove(const TLIBSZLIST* pDisks);
// The block of the first member disk in member order that has one: 1, 0
// when none has, -1 for NULL arguments.
int TENVSpaceRAIDBlockGet(const RAID_INFO* pRAID, TENV_BLOCK* pBlock);

// The block of a space: 1 or 0.
int TENVSpaceBlockGet(const SPACE_INFO* pSpace, TENV_BLOCK* pBlock);
// The whole disks of a space, each once, into *ppDisks (sorted); their number or -1.
int TENVSpaceDiskEnum(const SPACE_INFO* pSpace, TLIBSZLIST** ppDisks);
int TENVSpaceBlockSet(const SPACE_INFO* pSpace, const TENV_BLOCK* pBlock);
// Erases the block on those disks of the space whose block names it
// (storage_space::SpaceBlockChange).
int TENVSpaceBlockRemove(const SPACE_INFO* pSpace);

namespace storage_space {

// The block at TENV_BLOCK_OFFSET of the whole disk open at fd (szDisk its
// path, for the log), read as TENVSpaceDiskBlockGet reads it: 1, 0 none, -1.
int DiskBlockRead(int fd, const char* szDisk, TENV_BLOCK* pBlock);

// Whether a block read from a disk names the space: the same type, and the
// space's reference (an SSD cache's: the cached array's UUID) or the UUID
// of one of its arrays. A disk whose block names another space, or none, is
// no disk of the space whatever a record says.
bool BlockNamesSpace(const TENV_BLOCK* pBlock, const SPACE_INFO* pSpace);

// A change to a space's block as a disk carries it.
using BlockChange = std::function<void(TENV_BLOCK* pBlock)>;

// On each disk of the list whose block names the space now (each read
// first), the block read there changed and written back, or erased when
// change is empty; any other disk is left as it is, and logged. 0, or -1 at
// the first disk that fails.
int SpaceDiskBlockChange(const TLIBSZLIST* pDisks, const SPACE_INFO* pSpace, const BlockChange& change);

// SpaceDiskBlockChange over the disks of the space (TENVSpaceDiskEnum);
// 0 or -1.
int SpaceBlockChange(const SPACE_INFO* pSpace, const BlockChange& change);

}  // namespace storage_space

// Field functions: exactly len bytes, 0 or -1. A text read is terminated
// inside its field; a text written is cut to len - 1 characters and padded
// with NUL bytes.
int SPACEIBlockStrRead(int fd, char* szBuf, int len);
int SPACEIBlockStrWrite(int fd, const char* szText, int len);
// Reads a 4-byte integer by the byte-order rule of the version (size must be 4).
int SPACEIBlockIntRead(int fd, int version, int32_t* pValue, int size);
// Writes a 4-byte integer big-endian.
int SPACEIBlockIntWrite(int fd, int32_t value);
