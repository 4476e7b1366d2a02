#include "core/lock.h"
#include "lock/lock_table.h"

// In a forked child: the flock belongs to the open file shared with the
// parent, so the child closes its copies without LOCK_UN, which would release
// the parent's locks.
int TLIBCFileLockCloseAll(void)
{
    int rc = 0;
    for (TLIB_FILE_LOCK* row = g_fileLocks; row->bit != 0; row++) {
        if (row->fp != nullptr && fclose(row->fp) != 0) {
            rc = -1;
        }
        row->fp = nullptr;
        row->refcount = 0;
        row->mode = 0;
    }
    return rc;
}
