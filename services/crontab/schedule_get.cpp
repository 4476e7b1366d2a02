#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "core/str.h"
#include "qvx/raii.h"
#include "services/crontab.h"

namespace {

// The weekday text ("*" or day numbers joined by ",") as a mask into *mask;
// false, with a log line, for a piece that is no decimal number.
bool WeekdayMask(const char* text, int* mask)
{
    if (strcmp(text, "*") == 0) {
        *mask = TENV_SCHEDULE_EVERYDAY;
        return true;
    }
    *mask = 0;
    qvx::SzList days(512);
    int n = days ? TLIBCStrTok(text, ",", days.addr()) : -1;
    for (int i = 0; i < n; i++) {
        const char* piece = TLIBCSzListGet(days.get(), i);
        char* end = nullptr;
        long day = strtol(piece, &end, 10);
        if (end == piece || *end != '\0') {
            syslog(LOG_ERR, "%s(%d): wday field format error. : %s", "TENVScheduleGet", __LINE__, text);
            return false;
        }
        if (day < 0 || day > 7) {
            syslog(LOG_ERR, "%s(%d): wday field exceeded. : %ld", "TENVScheduleGet", __LINE__, day);
        } else if (day < 7) {
            *mask |= 1 << day;
        }
    }
    return true;
}

// Hours as "first-last/step" or a plain hour of one or two digits, the whole
// text; false with a log line. What is taken is what the writer gives back:
// a range that runs nothing in cron's eyes (a step of 0, an end before its
// start) is refused, and a range of one hour is that hour.
bool ParseHours(const char* text, TENVSCHEDULE* p)
{
    int used = 0;
    if (strchr(text, '-') != nullptr && strchr(text, '/') != nullptr) {
        if (sscanf(text, "%d-%d/%d%n", &p->hourStart, &p->hourEnd, &p->hourStep, &used) != 3 || text[used] != '\0' ||
            p->hourStep == 0 || p->hourEnd < p->hourStart) {
            syslog(LOG_ERR, "%s(%d): hour field format error. : %s", "TENVScheduleGet", __LINE__, text);
            return false;
        }
        if (p->hourEnd == p->hourStart) {
            p->hourStep = 0;
        }
    } else if (strlen(text) > 2 || strspn(text, "0123456789") != strlen(text)) {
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
    std::string found;
    const int rc = qvx::services::CrontabLineGet(szCmd, &found);
    if (rc < 0 || found.size() >= 1024) {
        if (rc > 0) {
            TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
        }
        syslog(LOG_ERR, "%s(%d): fail to get schedule line from /etc/crontab", __func__, __LINE__);
        return -1;
    }
    if (rc == 0) {
        return 0;
    }
    const char* line = found.c_str();
    // Read into a record of its own: the caller's is filled only from a line
    // whose every field converts, and its command may be the key itself.
    TENVSCHEDULE got{};
    char hours[20] = {};
    char wdays[20] = {};
    const int fields = sscanf(line, "%d\t%19s\t*\t*\t%19s\troot\t%1023s", &got.minute, hours, wdays, got.szCmd);
    if (hours[0] == '\0' || wdays[0] == '\0') {
        syslog(LOG_ERR, "%s(%d): wday or hours field from /etc/crontab is empty ", __func__, __LINE__);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT), -1;
    }
    if (fields != 4 || got.minute < 0 || got.minute > 59) {
        syslog(LOG_ERR, "%s(%d): schedule line from /etc/crontab is malformed: %s", __func__, __LINE__, line);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT), -1;
    }
    if (!WeekdayMask(wdays, &got.wdayMask) || !ParseHours(hours, &got)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT), -1;
    }
    got.runsPerDay = got.hourStep != 0 ? (got.hourEnd - got.hourStart) / got.hourStep + 1 : 1;
    *pSchedule = got;
    return 1;
}
