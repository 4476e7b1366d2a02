// Spaces: the units of storage the storage manager sees (a volume, an iSCSI
// target's storage, a storage pool, an SSD cache, an unused array), their
// records and the filter that selects them.
#pragma once

#include <cstdint>

#include "core/szlist.h"
#include "storage/lvm.h"
#include "storage/raid.h"

// Space types: one bit each.
enum : uint32_t {
    SPACE_TYPE_VOLUME = 1,
    SPACE_TYPE_ISCSI = 2,
    SPACE_TYPE_POOL = 4,
    SPACE_TYPE_SSD_CACHE = 8,
    SPACE_TYPE_UNUSED = 16,
};

// Flags of the build-progress block.
enum : int32_t {
    SPACE_FLAG_RAID_CRASHED = 1,
    SPACE_FLAG_RAID_DEGRADED = 2,  // and no resync runs on it
    SPACE_FLAG_VG_ABNORMAL = 4,
    SPACE_FLAG_JOB = 8,  // a storage job of build task 3 or 15
};

// Build states.
enum : int32_t {
    SPACE_BUILD_NONE = 1,
    SPACE_BUILD_RESYNC = 2,  // a RAID resync or disk copy
    SPACE_BUILD_JOB = 3,     // a storage job of a space-building file
};

// Container types of a space's disks.
enum : int32_t {
    SPACE_CONTAINER_BOTH = 1,
    SPACE_CONTAINER_INTERNAL = 2,
    SPACE_CONTAINER_EUNIT = 4,
};

// One space; a zero-filled heap record and list node. flags to pid are the
// build-progress block, copied as one unit.
struct SPACE_INFO {
    char szPath[128];       // md array, volume group, a pool's logical volume, or a disk
    char szReference[257];  // "/volume1", an iSCSI LUN, the cached array's UUID, "@unused", a pool's own path
    char szPoolPath[128];   // the pool holding a volume or LUN, else the space's own path
    char szOriginDev[128];  // device of its SNAPSHOT_ORG layer, or empty
    char szTopDev[128];     // device of its topmost layer, or empty
    int32_t deviceType;     // 1 to 6
    int32_t flags;          // SPACE_FLAG_*
    int32_t buildState;     // SPACE_BUILD_*
    int32_t buildTask;      // -1 none
    int32_t step;
    uint64_t done;
    uint64_t total;
    int32_t pid;
    int32_t containerType;  // SPACE_CONTAINER_*
    uint32_t type;          // SPACE_TYPE_*
    int32_t redundancy;
    uint64_t size;         // bytes
    LVM_VG_INFO* pVGInfo;  // reference counted, shared
    RAID_LIST* pRaidList;  // reference counted, shared
    SPACE_INFO* next;
};

// Criteria, NULL meaning any; a space matches when every set one holds.
// Each starts NULL, so a designated initializer names only those it sets.
struct SPACE_FILTER {
    const char* szReference = nullptr;
    const char* szPath = nullptr;
    const char* szDisk = nullptr;
    const char* szVGPath = nullptr;
    const char* szVGUUID = nullptr;
    const char* szRaidPath = nullptr;
    const char* szPoolPath = nullptr;
    const int32_t* pBuildState = nullptr;
    const int32_t* pTypeMask = nullptr;
};

// The answer of TENVSpaceDiskListContainerType.
struct SPACE_DISK_CONTAINER {
    int32_t containerType;  // SPACE_CONTAINER_*
    int32_t internalCount;
    int32_t eunitCount;
};

SPACE_INFO* TENVSpaceInfoAlloc();
// Appends at the tail; 0 or -1.
int TENVSpaceInfoPush(SPACE_INFO** ppList, SPACE_INFO* pInfo);
// Frees every record, dropping one reference of its volume group and of its
// array list. NULL is allowed.
void TENVSpaceInfoListFree(SPACE_INFO* pList);
// 1 and the first matching record (the list keeps it), 0 and NULL, -1.
int TENVSpaceInfoSearch(SPACE_INFO* pList, const SPACE_FILTER* pFilter, SPACE_INFO** ppInfo);
// 1 when the record matches, else 0.
int TENVSpaceFilterMatch(const SPACE_FILTER* pFilter, const SPACE_INFO* pInfo);
// Size of a block device in bytes; 0 or -1.
int TENVSpaceDeviceSizeGet(const char* szDev, uint64_t* pSize);
// 0 or -1.
int TENVSpaceDiskListContainerType(const TLIBSZLIST* pDisks, SPACE_DISK_CONTAINER* pOut);
// 1 when the record is missing or its flags show a crashed array, an
// abnormal volume group or a running storage job; else 0.
int SPACEIStatusAbnormal(const SPACE_INFO* pInfo);

// Enumeration over the space map, the running storage jobs, the kernel's
// arrays and the layer status file. *ppList must be NULL; it receives the
// matching spaces (the caller frees them with TENVSpaceInfoListFree). The
// number of spaces, or -1.
int TENVSpaceInfoEnum(const SPACE_FILTER* pFilter, SPACE_INFO** ppList);
// TENVSpaceInfoEnum of the spaces whose type is in the mask.
int TENVSpaceInfoEnumByType(uint32_t typeMask, SPACE_INFO** ppList);
// The spaces of one space path (a layer device stands for the space below
// it): 1 with the list, 0 when none, -1.
int TENVSpaceInfoGet(const char* szPath, SPACE_INFO** ppList);
