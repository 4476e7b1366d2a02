#include <cstdio>
#include <cstring>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "services/crontab.h"
#include "line_text.h"
#include "qvx/file_lock.h"

namespace {

// Whether cron runs the command field as it stands: cron ends the command at
// the first '%' that no backslash escapes and feeds the rest to it as input
// ("date +%Y" would run "date +" with "Y" on its standard input). Read as
// cron reads it: a backslash takes the byte after it whatever that is, so a
// backslash and '%' pass, two backslashes and '%' do not. No line end either.
bool CronTakesWhole(const char* cmd)
{
    bool escaped = false;
    for (const char* p = cmd; *p != '\0'; ++p) {
        if (*p == '\n' || *p == '\r') {
            return false;
        }
        if (escaped) {
            escaped = false;
        } else if (*p == '\\') {
            escaped = true;
        } else if (*p == '%') {
            return false;
        }
    }
    return true;
}

// The checks every writer makes, in this order; false with 0x0D00.
bool Valid(const char* func, const TENVSCHEDULE* p)
{
    if (p == nullptr) {
        syslog(LOG_ERR, "%s(%d): PTENVSCHEDULE is NULL", func, __LINE__);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), false;
    }
    bool ok = (p->wdayMask & TENV_SCHEDULE_EVERYDAY) != 0 && p->hourStart >= 0 && p->hourStart <= 23 &&
              p->hourEnd >= 0 && p->hourEnd <= 23 && p->hourEnd >= p->hourStart && p->hourStep >= 0 &&
              p->hourStep <= 23 && p->minute >= 0 && p->minute <= 59 &&
              // The command keys the line: it must be one line of text, not
              // empty (that would match another job's line) and ended within
              // its field, and cron must take it whole.
              memchr(p->szCmd, '\0', sizeof(p->szCmd)) != nullptr && qvx::services::IsLineKey(p->szCmd) &&
              CronTakesWhole(p->szCmd);
    if (!ok) {
        syslog(LOG_ERR, "%s(%d): time or command error %d,%d,%d,%d,%s", func, __LINE__, p->hourStart, p->minute,
               p->hourStep, p->hourEnd, memchr(p->szCmd, '\0', sizeof(p->szCmd)) != nullptr ? p->szCmd : "");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), false;
    }
    return true;
}

}  // namespace

bool qvx::services::ScheduleLine(const TENVSCHEDULE* p, char* line, size_t size)
{
    if (!CronTakesWhole(p->szCmd)) {
        TLIBC_LOG_ERR("crontab line for %s would run another command", p->szCmd);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), false;
    }
    char hours[20];
    if (p->hourStep != 0 && p->hourStart != p->hourEnd) {
        snprintf(hours, sizeof(hours), "%d-%d/%d", p->hourStart, p->hourEnd, p->hourStep);
    } else {
        snprintf(hours, sizeof(hours), "%d", p->hourStart);
    }
    std::string wdays;
    if (p->wdayMask == TENV_SCHEDULE_EVERYDAY) {
        wdays = "*";
    } else {
        for (int day = 0; day < 7; day++) {
            if (p->wdayMask & (1 << day)) {
                wdays += (wdays.empty() ? "" : ",") + std::to_string(day);
            }
        }
    }
    int n = snprintf(line, size, "%d\t%s\t*\t*\t%s\troot\t%s", p->minute, hours, wdays.c_str(), p->szCmd);
    // A cut line would run another command than the one asked for.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        TLIBC_LOG_ERR("crontab line for %s too long", p->szCmd);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), false;
    }
    return true;
}

namespace {

int SetNoHup(const char* func, PTENVSCHEDULE pSchedule, int bAppend)
{
    if (!Valid(func, pSchedule)) {
        return -1;
    }
    char line[1024];
    if (!qvx::services::ScheduleLine(pSchedule, line, sizeof(line))) {
        return -1;
    }
    // Held across both ways in: the update below joins it.
    qvx::FileLockHold lock(qvx::kCrontabLock, qvx::kCrontabLockSeconds);
    if (!lock.ok()) {
        syslog(LOG_ERR, "%s (%d) Failed to lock crontab (0x%x)", __FILE_NAME__, __LINE__, TLIBCErrGet());
        return -1;
    }
    if (bAppend) {
        if (TLIBCFileAddLine(TENV_CRONTAB, nullptr, line, TLIBC_FILE_AFTER) < 1) {
            syslog(LOG_ERR, "%s (%d) Failed to add line in crontab (0x%x)", __FILE_NAME__, __LINE__, TLIBCErrGet());
            return -1;
        }
    } else if (TENVCrontabUpdate(pSchedule->szCmd, line, 0) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to set the schedule to /etc/crontab", func, __LINE__);
        return -1;
    }
    return 0;
}

}  // namespace

int TENVScheduleSetNoHup(PTENVSCHEDULE pSchedule, int bAppend) { return SetNoHup(__func__, pSchedule, bAppend); }

int TENVScheduleSet(PTENVSCHEDULE pSchedule, int bAppend)
{
    if (!Valid(__func__, pSchedule) || SetNoHup("TENVScheduleSetNoHup", pSchedule, bAppend) != 0) {
        return -1;
    }
    qvx::services::CrondReload();
    return 0;
}
