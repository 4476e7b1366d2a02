#include "backends/backends_internal.h"
#include "core/err.h"
#include "qvx/copy_text.h"
#include "services/crontab.h"
#include "tenvautopower_internal.h"

namespace {

void LogSyncError()
{
    TLIBC_LOG_ERR("Set Power Off Schedule ERROR! [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
}

}  // namespace

int tenvautopower_sync(void)
{
    // One lock over the power schedule's write, the board and the crontab.
    qvx::sched::WriteLock lock;
    if (!lock.ok()) {
        return -1;
    }
    if (TENVAutoPowerOnSet() < 0) {
        TLIBC_LOG_ERR("set auto poweron failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    TENV_POWER_SCHED list[TENV_AUTOPOWER_MAX];
    const int n = TENVAutoPowerConfGet(1, TENV_AUTOPOWER_MAX, list);
    if (n < 0) {
        TLIBC_LOG_ERR("get auto power off failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    // The crontab's own line match: the command's job lines only, never a
    // variable or a column that happens to spell it.
    for (int removed = 0; removed < TENV_AUTOPOWER_MAX; ++removed) {
        const int rc = qvx::services::CrontabLineSet(TENV_AUTOPOWER_CHECK, nullptr);
        if (rc < 0) {
            TLIBC_LOG_ERR("Failed to remove line in crontab (0x%x)", TLIBCErrGet());
            LogSyncError();
            return -1;
        }
        if (rc == 0) {
            break;
        }
    }
    if (TENVCrontabUpdate(TENV_AUTOPOWER_CHECK, nullptr, 1) < 0) {
        TLIBC_LOG_ERR("Failed to kill crontab task (0x%x)", TLIBCErrGet());
        LogSyncError();
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        const TENV_POWER_SCHED& e = list[i];
        if (e.enabled == 0) {
            continue;
        }
        // A stored entry out of range comes from a file edited by hand: it
        // gets no line, and the entries after it still get theirs.
        if (e.mask == 0 || !qvx::services::PowerEntryInRange(e)) {
            TLIBC_LOG_ERR("Power off entry %d out of range, skipped. mask:[%u] hour:[%u] min:[%u]", i, e.mask, e.hour,
                          e.minute);
            continue;
        }
        TENVSCHEDULE schedule{};
        schedule.wdayMask = e.mask;
        schedule.hourStart = e.hour;
        schedule.hourEnd = e.hour;
        schedule.hourStep = 0;
        schedule.minute = e.minute;
        qvx::CopyText(schedule.szCmd, TENV_AUTOPOWER_CHECK);
        if (TENVScheduleSet(&schedule, 1) == -1) {
            TLIBC_LOG_ERR("TENVScheduleSet Error %d", TLIBCErrGet());
            LogSyncError();
            return -1;
        }
    }
    return 0;
}
