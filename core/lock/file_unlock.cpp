/*
 * Drops this process's hold on each table lock named in bits, releasing the flock only on the last
 * hold.
 */
#include <cerrno>

#include "core/err.h"
#include "core/lock.h"
#include "lock/lock_table.h"

int TLIBCFileUnlock(int bits)
{
    int rc = 0;
    for (TLIB_FILE_LOCK* row = g_fileLocks; row->bit != 0; row++) {
        if (row->fp == nullptr || !(static_cast<unsigned>(bits) & row->bit)) {
            continue;
        }
        // A nested take is only counted down: for example, refcount 2 becomes 1 and the flock
        // stays.
        if (row->refcount > 1) {
            row->refcount--;
        } else if (qvx::lock::Release(row) != 0) {
            TLIBC_LOG_ERR("releasing %s failed, errno=%d/%m", row->path, errno);
            TLIBC_ERR_SET(TLIBC_ERR_UNLOCK);
            rc = -1;
        }
    }
    return rc;
}
