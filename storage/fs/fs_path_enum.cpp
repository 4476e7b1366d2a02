/*
 * Appends to the caller's list the mount point of each table entry that passes an optional filter:
 * a mount-point prefix, and an access mask checked against the "ro" or "rw" at the start of the
 * options.
 */
#include <cstring>

#include "fs/mount_table.h"
#include "storage/fs.h"
#include "storage_log.h"

namespace {

bool Keep(const FS_PATH_FILTER* filter, const qvx::storage::MountEntry& e)
{
    if (filter == nullptr) {
        return true;
    }
    // This is a plain prefix compare, so the prefix "/share" also keeps "/shared".
    if (filter->szPrefix != nullptr && strncmp(e.mountPoint.c_str(), filter->szPrefix, strlen(filter->szPrefix)) != 0) {
        return false;
    }
    if (filter->accessMask == 0) {
        return true;
    }
    if (e.options.compare(0, 2, "ro") == 0) {
        return (filter->accessMask & FS_ACCESS_RO) != 0;
    }
    if (e.options.compare(0, 2, "rw") == 0) {
        return (filter->accessMask & FS_ACCESS_RW) != 0;
    }
    // When a mask is set, options that begin with neither "ro" nor "rw" are dropped.
    return false;
}

}  // namespace

int TENVFSPathEnum(const FS_PATH_FILTER* pFilter, TLIBSZLIST** ppList)
{
    // The list must already exist; mount points are pushed after whatever it holds.
    if (ppList == nullptr || *ppList == nullptr) {
        TENV_LOG_DEBUG("bad parameter");
        return -1;
    }
    std::vector<qvx::storage::MountEntry> table;
    if (!qvx::storage::ReadMountTable(&table)) {
        TENV_LOG_DEBUG("Failed to open /proc/mounts, errno=%m");
        return -1;
    }
    for (const qvx::storage::MountEntry& e : table) {
        // A failed push returns -1 and leaves the points pushed so far in the list.
        if (Keep(pFilter, e) && TLIBCSzListPush(ppList, e.mountPoint.c_str()) < 0) {
            return -1;
        }
    }
    return 0;
}
