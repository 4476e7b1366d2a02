#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "core/str.h"
#include "qvx/raii.h"
#include "services/crontab.h"

namespace {

// The weekday text ("*" or day numbers joined by ",") as a mask.
int WeekdayMask(const char* text)
{
    if (strcmp(text, "*") == 0) {
        return TENV_SCHEDULE_EVERYDAY;
    }
    int mask = 0;
    qvx::SzList days(512);
    int n = days ? TLIBCStrTok(text, ",", days.addr()) : -1;
    for (int i = 0; i < n; i++) {
        const char* piece = TLIBCSzListGet(days.get(), i);
        char* end = nullptr;
        long day = strtol(piece, &end, 10);
        if (end == piece || *end != '\0' || day < 0 || day > 7) {
            syslog(LOG_ERR, "%s(%d): wday field exceeded. : %ld", "TENVScheduleGet", __LINE__, day);
        } else if (day < 7) {
            mask |= 1 << day;
        }
    }
    return mask;
}

// Hours as "first-last/step" or a plain hour; false with a log line.
bool ParseHours(const char* text, TENVSCHEDULE* p)
{
    if (strchr(text, '-') != nullptr && strchr(text, '/') != nullptr) {
        if (sscanf(text, "%d-%d/%d", &p->hourStart, &p->hourEnd, &p->hourStep) != 3) {
            syslog(LOG_ERR, "%s(%d): hour field format error. : %s", "TENVScheduleGet", __LINE__, text);
            return false;
        }
    } else if (strlen(text) > 2) {
        syslog(LOG_ERR, "%s(%d): hour field format error. : %s", "TENVScheduleGet", __LINE__, text);
        return false;
    } else {
        p->hourStart = p->hourEnd = atoi(text);
        p->hourStep = 0;
    }
    for (int v : {p->hourStart, p->hourEnd, p->hourStep}) {
        if (v < 0 || v > 23) {
            syslog(LOG_ERR, "%s(%d): hour field exceeded. : ", "TENVScheduleGet", __LINE__);
            return false;
        }
    }
    return true;
}

}  // namespace

int TENVScheduleGet(const char* szCmd, PTENVSCHEDULE pSchedule)
{
    TLIBC_CHECK_ARG(szCmd != nullptr && pSchedule != nullptr, -1);
    char line[1024];
    int rc = TLIBCFileGetLine(TENV_CRONTAB, szCmd, line, sizeof(line), 0);
    if (rc < 0) {
        syslog(LOG_ERR, "%s(%d): fail to get schedule line from /etc/crontab", __func__, __LINE__);
        return -1;
    }
    if (rc == 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), 0;
    }
    int minute = 0;
    char hours[20] = {};
    char wdays[20] = {};
    // The command may be the record's own field: it is overwritten only now
    // that the line is read. Only its first word comes back.
    sscanf(line, "%d\t%19s\t*\t*\t%19s\troot\t%1023s", &minute, hours, wdays, pSchedule->szCmd);
    if (hours[0] == '\0' || wdays[0] == '\0') {
        syslog(LOG_ERR, "%s(%d): wday or hours field from /etc/crontab is empty ", __func__, __LINE__);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT), -1;
    }
    pSchedule->minute = minute;
    pSchedule->wdayMask = WeekdayMask(wdays);
    if (!ParseHours(hours, pSchedule)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT), -1;
    }
    pSchedule->runsPerDay =
        pSchedule->hourStep != 0 ? (pSchedule->hourEnd - pSchedule->hourStart) / pSchedule->hourStep + 1 : 1;
    return 1;
}
