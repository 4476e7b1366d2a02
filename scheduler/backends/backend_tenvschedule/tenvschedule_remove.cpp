#include "core/err.h"
#include "tenvschedule_internal.h"

int tenvschedule_remove(long id)
{
    // One lock over the write of the store and the crontab's task lines.
    qvx::sched::StoreWrite write;
    if (!write.ok()) {
        return -1;
    }
    const int rc = tenvschedule_section_save(id, nullptr);
    if (rc < 0) {
        TLIBC_LOG_ERR("set task failed. [%ld] [0x%04X %s:%d]", id, TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (rc == 0) {
        return 0;
    }
    if (tenvschedule_sync() < 0) {
        TLIBC_LOG_ERR("sync crontab failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 1;
}
