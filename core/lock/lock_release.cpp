/*
 * Releases one row's flock and closes its file, clearing the row even when either step fails.
 */
#include <sys/file.h>

#include <cstdio>

#include "lock/lock_table.h"

namespace qvx::lock {

int Release(TLIB_FILE_LOCK* row)
{
    int rc = flock(fileno(row->fp), LOCK_UN);
    if (fclose(row->fp) != 0) {
        rc = -1;
    }
    row->fp = nullptr;
    row->refcount = 0;
    row->mode = 0;
    return rc == 0 ? 0 : -1;
}

}  // namespace qvx::lock
