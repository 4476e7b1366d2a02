/*
 * Removes the entry with an id from its list and then syncs. It returns 0, with no sync, when the
 * id is not this backend's or no entry has it; it returns 1 once the entry is removed and synced,
 * and -1 on failure.
 */
#include "backends/backends_internal.h"
#include "core/err.h"
#include "tenvautopower_internal.h"

int tenvautopower_remove(long id)
{
    // One lock over the power schedule's write, the board and the crontab.
    qvx::sched::WriteLock lock;
    if (!lock.ok()) {
        return -1;
    }
    const int rc = tenvautopower_psched_set(id, nullptr);
    if (rc < 0) {
        TLIBC_LOG_ERR("set task failed. [%ld] [0x%04X %s:%d]", id, TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (rc == 0) {
        return 0;
    }
    if (tenvautopower_sync() < 0) {
        TLIBC_LOG_ERR("sync power hw failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 1;
}
