/*
 * Turns each build job read from the building file into a space record for the enumeration's
 * merge. The record takes the job's identity according to its space type, along with its task,
 * step, process and current progress. Some jobs creating a new space also get a record of the
 * array being built. A job whose record cannot be made is left out; only an unreadable building
 * file fails the call.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "core/err.h"
#include "core/info.h"
#include "core/str.h"
#include "qvx/raii.h"
#include "space_enum_internal.h"
#include "storage/fs.h"
#include "storage/space_lock.h"
#include "storage_log.h"

namespace {

using storage_space::SpaceIText;

const char* FirstOf(const TLIBSZLIST* list) { return TLIBCSzListGet(list, 0); }

// Progress of the job's current step over its building devices.
void StepProgress(const SPACE_BUILD_OBJECT* job, SPACE_INFO* j)
{
    const TLIBSZLIST* devs = job->pBuildingDevices;
    if (devs == nullptr || devs->nItem == 0) {
        return;
    }
    // Each step code reads progress from its own source; steps 8 to 16 set only done, and steps
    // not listed leave done and total unchanged.
    switch (job->step) {
    case 2: {
        // One entry: the blank-separated devices being copied.
        qvx::SzList words(256);
        if (!words || TLIBCStrTok(FirstOf(devs), " ", words.addr()) < 0) {
            return;
        }
        for (int i = 0; i < words.get()->nItem; ++i) {
            storage_space::SpaceIAddDdProgress(TLIBCSzListGet(words.get(), i), &j->done, &j->total);
        }
        break;
    }
    case 3:
    case 4:
    case 5:
        if (TENVRAIDRebuildProgressCalculate(devs, &j->done, &j->total) != 0) {
            TLIBC_LOG_ERR("Failed to get RAID building status");
        }
        break;
    case 6:
        TENVFSMkfsStatusGet(FirstOf(devs), &j->done, &j->total);
        break;
    case 7: {
        float percent = 0;
        TENVFSExpandProgress(FirstOf(devs), &percent);
        // The percentage is truncated through int: 42.9 becomes 42 out of 100.
        j->done = static_cast<uint64_t>(static_cast<int>(percent));
        j->total = 100;
        break;
    }
    default:
        if (job->step >= 8 && job->step <= 13) {
            j->done = 1;
        } else if (job->step >= 14 && job->step <= 16) {
            j->done = 0;
        }
    }
}

// The array a new space's job is building: its disks, the last one a spare
// when the job adds one.
int NewArray(const SPACE_BUILD_OBJECT* job, SPACE_INFO* j)
{
    RAID_INFO* raid = TENVRAIDInfoAlloc();
    if (raid == nullptr) {
        TLIBC_LOG_ERR("failed to alloc RAID info");
        return -1;
    }
    // Example: three disks with isAddSpare set give raidDisks 2 and mark only the third disk,
    // index 2, as spare.
    int disks = job->pDisks != nullptr ? job->pDisks->nItem : 0;
    raid->level = job->raidLevel;
    // A spare job without disks has no members, not a negative count.
    raid->raidDisks = job->isAddSpare != 0 && disks > 0 ? disks - 1 : disks;
    RAID_DISK_LIST** tail = &raid->pDiskList;
    for (int i = 0; i < disks; ++i) {
        RAID_DISK_LIST* d = TENVRAIDDiskListAlloc();
        if (d == nullptr) {
            TENVRAIDInfoFree(raid);
            return -1;
        }
        SpaceIText(d->szPath, sizeof d->szPath, TLIBCSzListGet(job->pDisks, i));
        d->state = job->isAddSpare != 0 && i == disks - 1 ? RAID_DISK_SPARE : RAID_DISK_WORKING;
        *tail = d;  // in the job's order
        tail = &d->next;
    }
    // On a failed push the array is freed here; on success it belongs to j's list.
    if (TENVRAIDListPush(&j->pRaidList, raid) != 0) {
        TENVRAIDInfoFree(raid);
        return -1;
    }
    return 0;
}

SPACE_INFO* JobRecord(const SPACE_BUILD_OBJECT* job)
{
    SPACE_INFO* j = TENVSpaceInfoAlloc();
    if (j == nullptr) {
        TLIBC_LOG_ERR("Failed to alloc for space '%s'(type: '%d'). errno=%m", job->szPath, job->spaceType);
        return nullptr;
    }
    j->buildState = SPACE_BUILD_JOB;
    j->type = static_cast<uint32_t>(job->spaceType);
    j->deviceType = job->deviceType;
    // Volumes, LUNs and caches carry the job path as their reference, with the pool path beside
    // it; pools and unused spaces take it as both path and pool path.
    switch (job->spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
        SpaceIText(j->szReference, sizeof j->szReference, job->szPath);
        SpaceIText(j->szPoolPath, sizeof j->szPoolPath, job->szPoolPath);
        // Volumes and LUNs get the pool path as their own path only when raid groups are
        // supported.
        if (TLIBCConfSupportRaidGroup() == 1) {
            SpaceIText(j->szPath, sizeof j->szPath, job->szPoolPath);
        }
        break;
    case SPACE_TYPE_SSD_CACHE:
        SpaceIText(j->szReference, sizeof j->szReference, job->szPath);
        SpaceIText(j->szPoolPath, sizeof j->szPoolPath, job->szPoolPath);
        break;
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_UNUSED:
        SpaceIText(j->szPath, sizeof j->szPath, job->szPath);
        SpaceIText(j->szPoolPath, sizeof j->szPoolPath, job->szPath);
        break;
    default:
        break;
    }
    // Only tasks 3 and 15 set the flag; TakeBlock later copies nonzero flags onto the matching map
    // record.
    j->flags = job->buildTask == 3 || job->buildTask == 15 ? SPACE_FLAG_JOB : 0;
    j->buildTask = job->buildTask;
    j->step = job->step;
    j->pid = job->pid;
    StepProgress(job, j);
    // Only task 1 with device type 1, 2 or 6 builds an array record; if that fails, the whole
    // record is dropped and the job is left out.
    if (job->buildTask == 1 && (job->deviceType == 1 || job->deviceType == 2 || job->deviceType == 6) &&
        NewArray(job, j) != 0) {
        TENVSpaceInfoListFree(j);
        return nullptr;
    }
    return j;
}

}  // namespace

namespace storage_space {

// Appends to *ppList, which may already hold records; a job whose record cannot be made is
// skipped, so there can be fewer records than jobs.
int SpaceIJobRecordsGet(SPACE_INFO** ppList)
{
    SPACE_BUILD_OBJECT* jobs = nullptr;
    if (TENVSpaceBuildFileGet(&jobs) != 0) {
        TLIBC_LOG_ERR("failed to parse building space file");
        return -1;
    }
    for (const SPACE_BUILD_OBJECT* job = jobs; job != nullptr; job = job->next) {
        SPACE_INFO* j = JobRecord(job);
        if (j != nullptr) {
            TENVSpaceInfoPush(ppList, j);
        }
    }
    TENVSpaceBuildFileObjectListFree(jobs);
    return 0;
}

}  // namespace storage_space
