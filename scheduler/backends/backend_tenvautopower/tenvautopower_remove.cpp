#include "core/err.h"
#include "tenvautopower_internal.h"

int tenvautopower_remove(long id)
{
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
