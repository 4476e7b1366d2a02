#include <cstring>

#include "backends/backends_internal.h"
#include "core/err.h"
#include "qvx/store_lock.h"
#include "services/power.h"
#include "tenvautopower_internal.h"

int tenvautopower_psched_set(long id, const TENV_SCHED_TASK* pTask)
{
    int bOff = 0;
    if (!tenvautopower_id_decode(id, nullptr, &bOff)) {
        return 0;
    }
    // The list is read and written back whole: under the lock of every write,
    // and the file's own, which a writer outside the scheduler holds too.
    qvx::sched::WriteLock lock;
    if (!lock.ok()) {
        return -1;
    }
    qvx::StoreLock store(qvx::services::kPowerStore);
    if (!store.ok()) {
        return -1;
    }
    TENV_POWER_SCHED list[TENV_AUTOPOWER_MAX];
    int index = 0;
    int n = qvx::sched::AutoPowerEntryFind(id, bOff, list, &index);
    if (n < 0) {
        return -1;
    }
    if (pTask != nullptr) {
        TENV_POWER_SCHED entry;
        if (tenvautopower_to_psched(pTask, &entry) < 0) {
            TLIBC_LOG_ERR("Convert to autopower schedule failed. ");
            return -1;
        }
        if (index == n) {
            // The list has room for no more; the file and the board keep
            // what they have.
            if (n == TENV_AUTOPOWER_MAX) {
                TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
                TLIBC_LOG_ERR("Power schedule list is full. num:[%d]", n);
                return -1;
            }
            ++n;
        }
        list[index] = entry;
    } else {
        if (index == n) {
            return 0;
        }
        memmove(&list[index], &list[index + 1], (n - index - 1) * sizeof list[0]);
        --n;
    }
    // The board and the crontab follow the file only in later steps: the
    // mark stands from before the file changes until they have.
    if (qvx::sched::PowerSyncMark() != 0) {
        return -1;
    }
    if (TENVAutoPowerConfSet(bOff, n, list) < 0) {
        TLIBC_LOG_ERR("TENVAutoPowerConfSet failed. num:[%d] [0x%04X %s:%d]", n, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    return 1;
}
