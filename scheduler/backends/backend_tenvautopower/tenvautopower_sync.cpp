#include <cstring>
#include <string_view>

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

// Every check line of the crontab dropped and one appended per enabled
// power-off entry, in one rewrite: a cut leaves the old lines or the new
// ones, never some of each. 0 or -1 with the code.
int WriteCheckLines(const TENV_POWER_SCHED* list, int n)
{
    // The crontab's own line match: the command's job lines only, never a
    // variable or a column that happens to spell it.
    auto isCheck = [](std::string_view line) {
        return qvx::services::CrontabLineIsCommand(line, TENV_AUTOPOWER_CHECK);
    };
    return qvx::sched::CrontabRewrite(true, isCheck, [list, n](qvx::conf::Writer& out) {
        for (int i = 0; i < n; ++i) {
            const TENV_POWER_SCHED& e = list[i];
            if (e.enabled == 0) {
                continue;
            }
            // A stored entry out of range comes from a file edited by hand:
            // it gets no line, and the entries after it still get theirs.
            if (e.mask == 0 || !qvx::services::PowerEntryInRange(e)) {
                TLIBC_LOG_ERR("Power off entry %d out of range, skipped. mask:[%u] hour:[%u] min:[%u]", i, e.mask,
                              e.hour, e.minute);
                continue;
            }
            TENVSCHEDULE schedule{};
            schedule.wdayMask = e.mask;
            schedule.hourStart = e.hour;
            schedule.hourEnd = e.hour;
            schedule.hourStep = 0;
            schedule.minute = e.minute;
            qvx::CopyText(schedule.szCmd, TENV_AUTOPOWER_CHECK);
            char line[2048];
            if (!qvx::services::ScheduleLine(&schedule, line, sizeof line)) {
                TLIBC_LOG_ERR("TENVScheduleSet Error %d", TLIBCErrGet());
                return false;
            }
            out.Write(line, strlen(line));
            out.Put('\n');
        }
        return true;
    });
}

}  // namespace

int tenvautopower_sync(void)
{
    // One lock over the power schedule's write, the board and the crontab.
    qvx::sched::WriteLock lock;
    if (!lock.ok()) {
        return -1;
    }
    // The lines follow the file even when the board cannot take it: the
    // board's failure stays the result, and the mark with it.
    const bool pushed = TENVAutoPowerOnSet() == 0;
    int pushCode = 0;
    const char* pushFile = nullptr;
    int pushLine = 0;
    if (!pushed) {
        TLIBC_LOG_ERR("set auto poweron failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        pushCode = TLIBCErrGet();
        pushFile = TLIBCErrGetFile();
        pushLine = TLIBCErrGetLine();
    }
    TENV_POWER_SCHED list[TENV_AUTOPOWER_MAX];
    const int n = TENVAutoPowerConfGet(1, TENV_AUTOPOWER_MAX, list);
    if (n < 0) {
        TLIBC_LOG_ERR("get auto power off failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (WriteCheckLines(list, n) != 0) {
        TLIBC_LOG_ERR("Failed to remove line in crontab (0x%x)", TLIBCErrGet());
        LogSyncError();
        return -1;
    }
    qvx::services::CrondReload();
    // A model without the board never takes a push: the lines alone are
    // all that can follow the file there, or the mark would stay for good.
    if (pushed || !qvx::services::PowerBoardPresent()) {
        qvx::sched::PowerSyncUnmark();
    }
    if (!pushed) {
        TLIBCErrSet(pushCode, pushFile, pushLine);
        return -1;
    }
    return 0;
}
