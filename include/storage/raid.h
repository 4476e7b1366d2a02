// Linux md arrays: "/dev/md0" holds the system, "/dev/md1" the swap, data
// arrays are "/dev/md2" and above. An array is read from the md driver's
// requests and its members from "/sys/block/mdN/md/dev-*"; the superblocks on
// the members through "/sbin/mdadm".
#pragma once

#include <cstdint>

#include "core/szlist.h"

// Level bits.
enum : int32_t {
    RAID_LEVEL_0 = 1,
    RAID_LEVEL_1 = 2,
    RAID_LEVEL_5 = 4,
    RAID_LEVEL_6 = 8,
    RAID_LEVEL_10 = 16,
    RAID_LEVEL_LINEAR = 32,
};

// Array status.
enum : int32_t {
    RAID_STATUS_NORMAL = 1,
    RAID_STATUS_DEGRADED = 2,
    RAID_STATUS_CRASHED = 4,
};

// Member states.
enum : int32_t {
    RAID_DISK_WORKING = 1,
    RAID_DISK_FAULTY = 2,
    RAID_DISK_ERROR = 4,
    RAID_DISK_REBUILDING = 8,  // a spare that holds a slot, being rebuilt into the array
    RAID_DISK_SPARE = 16,      // a spare without a slot
};

// Resynchronisation states.
enum : int32_t {
    RAID_SYNC_NONE = 0,
    RAID_SYNC_RUNNING = 1,  // some of it done
    RAID_SYNC_PENDING = 2,  // running, nothing done yet
};

// Match modes of RAID_SEARCH.
enum : int32_t {
    RAID_SEARCH_ARRAY = 1,  // the text is an array path
    RAID_SEARCH_DISK = 2,   // the text is a member disk
};

struct RAID_SYNC_STATUS {
    int32_t state;  // RAID_SYNC_*
    uint64_t done;  // in the kernel's unit
    uint64_t total;
};

struct RAID_DISK_LIST {
    char szPath[128];  // "/dev/" and the member's name
    int32_t state;     // RAID_DISK_*
    int32_t slot;      // -1 for none
    RAID_DISK_LIST* next;
};

struct RAID_INFO {
    int32_t mdNum;         // N of "/dev/mdN"
    char szDevPath[128];   // "/dev/mdN"
    char szUUID[64];       // filled by the space map reader
    int32_t level;         // RAID_LEVEL_*, 0 for another level
    int32_t majorVersion;  // superblock version
    int32_t minorVersion;
    int32_t status;  // RAID_STATUS_*
    RAID_SYNC_STATUS sync;
    uint64_t arraySize;      // bytes
    uint64_t componentSize;  // bytes each member gives; 0 for RAID0 and linear
    int32_t raidDisks;
    int32_t activeDisks;
    int32_t spareDisks;
    RAID_DISK_LIST* pDiskList;
};

// A list of arrays; the count is meaningful in the first node only.
struct RAID_LIST {
    RAID_INFO* pInfo;
    RAID_LIST* next;
    int32_t refCount;
};

struct RAID_SEARCH {
    const char* szPath;  // array path or member disk, or NULL
    int* pSyncState;     // 0: no resync running, 1: a resync running; or NULL
    int* pPartNum;       // or NULL
    int32_t mode;        // RAID_SEARCH_*
};

// The md driver's array facts (GET_ARRAY_INFO), decoded.
struct MD_ARRAY_FACTS {
    int32_t majorVersion;
    int32_t minorVersion;
    int32_t level;  // 0, 1, 5, 6, 10, -1 linear
    int32_t sizeKiB;
    int32_t raidDisks;
    int32_t activeDisks;
    int32_t spareDisks;
};

// The superblock fields of one member.
struct RAID_SB_INFO {
    int32_t majorVersion;
    int32_t minorVersion;
    char szUUID[64];
    char szDevPath[64];  // "/dev/mdN"
    int32_t level;       // RAID_LEVEL_*
    int32_t raidDevices;
    int32_t order;  // -1 for a spare
    int32_t events;
};

RAID_INFO* TENVRAIDInfoAlloc();
void TENVRAIDInfoFree(RAID_INFO* pInfo);
RAID_INFO* TENVRAIDInfoDup(const RAID_INFO* pInfo);
RAID_DISK_LIST* TENVRAIDDiskListAlloc();
int TENVRAIDDiskListPush(RAID_DISK_LIST** ppList, RAID_DISK_LIST* pNode);
void TENVRAIDDiskListFree(RAID_DISK_LIST* pList);
int TENVRAIDListPush(RAID_LIST** ppList, RAID_INFO* pInfo);
void TENVRAIDListFree(RAID_LIST* pList);

// 1 with a new record, 0 when the kernel has no such array, -1 on error.
int TENVRAIDInfoGet(const char* szPath, RAID_INFO** ppInfo);
// The number of arrays read, with a list of them; -1 on error.
int TENVRAIDInfoEnum(RAID_LIST** ppList);
// Appends "/dev/mdN" of every array the kernel knows; 0 or -1.
int TENVRAIDPathEnum(TLIBSZLIST** ppList);
// 1 when the kernel has the array, 0 when not, -1 when it cannot be asked.
int TENVRAIDIsDetected(const char* szPath);
int TENVRAIDDiskListGet(const char* szPath, RAID_DISK_LIST** ppList);
int TENVRAIDDiskCreate(const char* szSysPath, RAID_DISK_LIST** ppNode);
int TENVRAIDDecideStatus(const MD_ARRAY_FACTS* pFacts, const RAID_DISK_LIST* pList, int* pStatus);
int TENVRAIDParityDiskCount(int level, int raidDisks);
int TENVRAIDDiskCount(const RAID_DISK_LIST* pList, int stateMask);
int TENVRAIDDiskListSearch(RAID_DISK_LIST* pList, const char* szDisk, RAID_DISK_LIST** ppNode);
int TENVRAIDListSearch(RAID_LIST* pList, const RAID_SEARCH* pSearch, RAID_INFO** ppInfo);
int TENVRAIDRebuildStatusGet(int fd, RAID_SYNC_STATUS* pStatus);
int TENVRAIDRebuildProgressCalculate(const TLIBSZLIST* pList, uint64_t* pDone, uint64_t* pTotal);

// 1 when mdadm printed a line, 0 when none, -1 on error.
int TENVRAIDSuperblockGet(const char* szDev, RAID_SB_INFO* pInfo);
// 1 with the array's UUID, 0 when the kernel has no such array, -1 otherwise.
int TENVRAIDUUIDGet(const char* szPath, char* szUUID, int cbUUID);
int TENVRAIDStop(const char* szPath);
int TENVRAIDSuperblockZero(const char* szDev);
int TENVRAIDCleanSuperblock(const RAID_INFO* pInfo, const char* szUUID);
// 0 when the array was stopped, -1 otherwise.
int TENVRAIDRemove(const RAID_INFO* pInfo);
