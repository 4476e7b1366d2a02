/*
 * Builds one FS_INFO record per requested mount point from the mount table. FSInfoGetAll reads the
 * table, and for each entry FindItem finds the matching list item, starting from the last match;
 * MakeRecord fills a calloc'd record from the entry and from statfs. Records go into a pointer
 * array indexed like the list, so an item that is unmatched or dropped leaves a NULL slot. The
 * caller receives the array and each record in it, and frees the records with FSInfoFree.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/statfs.h>

#include "core/err.h"
#include "fs/fs_type_table.h"
#include "fs/mount_table.h"
#include "qvx/raii.h"
#include "storage/fs.h"

namespace {

using qvx::storage::MountEntry;

// Walks all n slots; NULL ones reach free through FSInfoFree, which ignores them.
void FreeRecords(FS_INFO** slots, int n)
{
    for (int i = 0; i < n; ++i) {
        FSInfoFree(slots[i]);
    }
}

// The list item naming this mount point, looked for from where the previous
// entry matched and round (mount tables tend to follow the caller's order).
int FindItem(const TLIBSZLIST* list, const std::string& mountPoint, int from)
{
    int n = list->nItem;
    for (int k = 0; k < n; ++k) {
        // Wraps round the list: with n = 3 and from = 2, the items tried are 2, 0 and 1.
        int i = (from + k) % n;
        if (mountPoint == TLIBCSzListGet(list, i)) {
            return i;
        }
    }
    return -1;
}

// The record of one entry: 1 made, 0 dropped (statfs failed or a type outside
// the table), -1 out of memory.
int MakeRecord(const MountEntry& e, const char* item, FS_INFO** out)
{
    qvx::Malloced<FS_INFO> info(static_cast<FS_INFO*>(calloc(1, sizeof(FS_INFO))));
    if (!info) {
        TLIBC_LOG_ERR("Failed to calloc for %s", item);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
    snprintf(info->szMountPoint, sizeof(info->szMountPoint), "%s", item);
    snprintf(info->szDevice, sizeof(info->szDevice), "%s", e.device.c_str());
    // Only options beginning with "ro" count as read-only; any other text, an empty one included,
    // counts as read-write.
    info->access = strncmp(e.options.c_str(), "ro", 2) == 0 ? FS_ACCESS_RO : FS_ACCESS_RW;
    struct statfs st;
    // On this early return the record is never handed out, so *out keeps the NULL it held.
    if (statfs(item, &st) != 0) {
        TLIBC_LOG_ERR("Failed to statfs %s", item);
        return 0;
    }
    info->ullAvailBytes = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_bsize);
    info->ullTotalBytes = static_cast<uint64_t>(st.f_blocks) * static_cast<uint64_t>(st.f_bsize);
    // A table type of ext4 is taken as it stands, since the magic alone cannot tell ext4 from
    // ext3; any other type comes from the magic.
    info->fsType = e.type == "ext4" ? FS_TYPE_EXT4 : qvx::storage::FSTypeFromMagic(st.f_type);
    if (info->fsType == FS_TYPE_UNKNOWN) {
        return 0;
    }
    *out = info.release();
    return 1;
}

}  // namespace

int FSInfoGetAll(const TLIBSZLIST* pList, FS_INFO*** pppInfo)
{
    if (pList == nullptr || pppInfo == nullptr) {
        TLIBC_LOG_ERR("null input found in FSInfoGetAll()");
        return -1;
    }
    *pppInfo = nullptr;
    std::vector<MountEntry> table;
    if (!qvx::storage::ReadMountTable(&table)) {
        TLIBC_LOG_ERR("Failed to open /proc/mounts, errno=%m");
        return -1;
    }
    int n = pList->nItem;
    // At least one slot is asked for, so an empty list still gets a non-NULL array rather than a
    // calloc(0) result that could be taken for failure.
    qvx::Malloced<FS_INFO*> slots(static_cast<FS_INFO**>(calloc(n > 0 ? n : 1, sizeof(FS_INFO*))));
    if (!slots) {
        TLIBC_LOG_ERR("Failed to calloc for FS_INFO pointer array");
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    int made = 0;
    int from = 0;
    for (const MountEntry& e : table) {
        // With an empty list nothing can match, and this also avoids FindItem taking a modulo by
        // zero.
        int i = n > 0 ? FindItem(pList, e.mountPoint, from) : -1;
        if (i < 0) {
            continue;
        }
        from = i;
        // A mount point listed again (mounted over) ends with its last entry.
        FS_INFO*& slot = slots.get()[i];
        if (slot != nullptr) {
            FSInfoFree(slot);
            slot = nullptr;
            // The replaced record no longer counts, so made stays equal to the number of non-NULL
            // slots.
            --made;
        }
        int r = MakeRecord(e, TLIBCSzListGet(pList, i), &slot);
        if (r < 0) {
            // Out of memory frees every record made so far, and nothing is handed to the caller.
            FreeRecords(slots.get(), n);
            return -1;
        }
        made += r;
    }
    *pppInfo = slots.release();
    return made;
}
