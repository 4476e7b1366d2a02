/*
 * Tells whether a disk's first two partitions match a known layout row for the given RAID flag and
 * built-in storage setting, and reports that row's version. A null disk, an unreadable partition
 * and no matching row all give 0.
 */
#include "core/info.h"
#include "storage/partition.h"
#include "storage_log.h"

namespace {

bool Read(const char* szDisk, int part, PARTITION_ENTRY* e)
{
    uint64_t start = 0;
    int id = 0;
    // A negative count means the partition could not be read; a non-negative one becomes the
    // entry's sector count.
    int64_t count = RCPartitionConfigs(part, szDisk, &start, &id);
    if (count < 0) {
        TENV_LOG_DEBUG("%s: dont contain partition [%d]", szDisk, part);
        return false;
    }
    *e = {start, static_cast<uint64_t>(count), id};
    return true;
}

bool Same(const PARTITION_ENTRY& a, const PARTITION_ENTRY& b)
{
    return a.start == b.start && a.count == b.count && a.id == b.id;
}

}  // namespace

int TENVPartitionCheckLayout(const char* szDisk, int bRaid, int* pVersion)
{
    if (szDisk == nullptr) {
        return 0;
    }
    int buildin = TLIBCConfKeyIsYes("support_buildin_storage");
    PARTITION_ENTRY p1;
    PARTITION_ENTRY p2;
    if (!Read(szDisk, 1, &p1) || !Read(szDisk, 2, &p2)) {
        return 0;
    }
    for (const PARTITION_LAYOUT& row : gPartitionLayout) {
        if (row.raid == bRaid && row.buildinStorage == buildin && Same(row.part1, p1) && Same(row.part2, p2)) {
            if (pVersion != nullptr) {
                *pVersion = row.version;
            }
            return 1;
        }
    }
    return 0;
}
