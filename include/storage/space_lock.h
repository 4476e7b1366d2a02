// The storage manager's locks and the state files of its running jobs.
//
// The storage manager runs long jobs (building an array, expanding, copying
// disks, making file systems) in processes of its own. Its locks are System V
// semaphores, one per lock file under "/tmp/space/lock/", keyed by ftok of the
// file with project id 0 and holding 1 when free; both steps use SEM_UNDO, so
// the kernel gives a lock back when its holder dies. A running job describes
// itself in "/tmp/space/space_building_<pid>_<n>", which this library only
// reads.
#pragma once

#include <cstdint>

#include "core/szlist.h"

// Lock kinds, one bit each, and their files.
enum : int {
    SPACE_LOCK_BATCH = 0x001,
    SPACE_LOCK_LVM_VG = 0x002,
    SPACE_LOCK_ISCSI_PROGRESS = 0x004,
    SPACE_LOCK_ISCSI_LUN_CONF = 0x008,
    SPACE_LOCK_ISCSI_TRG_CONF = 0x010,
    SPACE_LOCK_ISCSI_MAPPING_CONF = 0x020,
    SPACE_LOCK_ISCSI_ACL_CONF = 0x040,
    SPACE_LOCK_SERVICE = 0x080,
    SPACE_LOCK_LUNBKPFILE_CONF = 0x100,
    SPACE_LOCK_ISCSI_FAMILY_CONF = 0x200,
    SPACE_LOCK_ISCSI_SNAPSHOT_PROGRESS = 0x400,
};

struct SpaceLockRow {
    int bit;
    const char* szPath;
};

// The eleven lock kinds with their files, then a row of zeros.
extern const SpaceLockRow gSpaceLockTable[];

// Takes the lock of one bit, waiting timeoutSec seconds (-1: without limit);
// the semaphore id to hand to TENVSpaceUnlock, or -1 (0x0D00 unknown bit,
// 0x0900 the lock file cannot be opened or is no regular file, 0x2E00 the
// time ran out).
int TENVSpaceLock(int lockBit, int timeoutSec);
// Gives the lock back; 0 or -1.
int TENVSpaceUnlock(int semId);

// One space-building state file; a list node.
struct SPACE_BUILD_OBJECT {
    int32_t pid;
    int32_t fileNum;  // the second number of the file name
    int32_t spaceType;
    int32_t deviceType;
    int32_t buildTask;
    int32_t step;
    char szPath[257];
    TLIBSZLIST* pBuildingDevices;
    TLIBSZLIST* pDisks;
    char szPoolPath[128];
    int32_t raidLevel;
    int32_t isAddSpare;  // nonzero: the last disk is added as a spare
    char szReuseSpaceId[128];
    SPACE_BUILD_OBJECT* next;
};

// A zero-filled object with its two empty lists, or NULL.
SPACE_BUILD_OBJECT* TENVSpaceBuildFileObjectAlloc(void);
// Frees every object of the list with both its lists; NULL is allowed.
void TENVSpaceBuildFileObjectListFree(SPACE_BUILD_OBJECT* pList);
// The objects of every live job (the first file read stays first); files of
// jobs whose process is gone are deleted. *ppList must be NULL. 0 (also with
// an empty list when "/tmp/space" does not exist), or -1.
int TENVSpaceBuildFileGet(SPACE_BUILD_OBJECT** ppList);
