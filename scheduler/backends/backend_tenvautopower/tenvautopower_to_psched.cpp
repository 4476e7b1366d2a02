#include "core/err.h"
#include "tenvautopower_internal.h"

int tenvautopower_to_psched(const TENV_SCHED_TASK* pTask, TENV_POWER_SCHED* pSched)
{
    TLIBC_CHECK_ARG(NULL != pTask && NULL != pSched, -1);
    unsigned mask = 0;
    for (unsigned day = 0; day < 7; ++day) {
        if (qvx::sched::WeekDaySelected(pTask->week, day)) {
            mask |= 1u << day;
        }
    }
    // The file keeps 5 bits of the hour and 6 of the minute: a time out of
    // range would be stored as another one, and cron would refuse its line.
    // An entry without a weekday never runs and cron refuses it too.
    if (pTask->runHour > 23 || pTask->runMin > 59 || mask == 0) {
        TLIBC_LOG_ERR("Power schedule out of range. hour:[%u] min:[%u] week:[%.7s]", pTask->runHour, pTask->runMin,
                      pTask->week);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    pSched->enabled = pTask->state == 1 ? 1 : 0;
    pSched->mask = static_cast<unsigned char>(mask);
    pSched->hour = static_cast<unsigned char>(pTask->runHour);
    pSched->minute = static_cast<unsigned char>(pTask->runMin);
    return 0;
}
