// Lines of the system crontab "/etc/crontab", each keyed by its command: read
// into a schedule, written from one, removed, and the cron daemon told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#define TENV_CRONTAB "/etc/crontab"
#define TENV_CROND_PID "/var/run/crond.pid"

#define TENV_SCHEDULE_EVERYDAY 127

struct TENVSCHEDULE {
    int32_t wdayMask;    // bit 0 Sunday to bit 6 Saturday; 127 every day
    int32_t hourStart;   // 0 to 23
    int32_t hourStep;    // 0 to 23; 0: one run a day at hourStart
    int32_t hourEnd;     // 0 to 23, not below hourStart
    int32_t minute;      // 0 to 59
    int32_t runsPerDay;  // filled by TENVScheduleGet; ignored when writing
    char szCmd[1024];    // the command, which keys the line
};
typedef TENVSCHEDULE* PTENVSCHEDULE;

// Reads the command's line; 1 found, 0 none (0x2000), -1. The record's command
// receives the line's first word only.
int TENVScheduleGet(const char* szCmd, PTENVSCHEDULE pSchedule);
// Writes the schedule's line (appended with bAppend, else replacing the
// command's line) and reloads the cron daemon; 0 or -1.
int TENVScheduleSet(PTENVSCHEDULE pSchedule, int bAppend);
// As TENVScheduleSet, without the reload.
int TENVScheduleSetNoHup(PTENVSCHEDULE pSchedule, int bAppend);
// Removes the command's line (none is success) and reloads the daemon; 0 or -1.
int TENVScheduleRemove(const char* szCmd);
int TENVScheduleRemoveNoHup(const char* szCmd);
// Replaces the command's line by szLine, appends it when there is none, or
// without a line removes it; sets the file's mode 0644 and, with bHup 1,
// reloads the daemon. 0 or -1.
int TENVCrontabUpdate(const char* szCmd, const char* szLine, int bHup);

namespace qvx::services {
// The line the writers above make of a schedule they accept (minute, hours,
// day of month, month, weekdays, user, command; no newline) into line;
// false with 0x0D00 when it does not fit, or when cron would not run the
// command as written (a '%' no backslash escapes, a line end).
bool ScheduleLine(const TENVSCHEDULE* p, char* line, size_t size);
// Tells the cron daemon to read the crontab again: SIGHUP to the pid of its
// pid file. Failures are only logged.
void CrondReload();
// Whether a crontab line is the command's: a job line (five time fields, or
// one "@" field, then the user; not a comment, not a NAME=value line) whose
// command, the text after the user, holds cmd. A command that merely spells
// a time field, the user or a variable takes no other job's line.
bool CrontabLineIsCommand(std::string_view line, std::string_view cmd);
// The first line of the command in *pLine (no line end): 1, 0 none (0x2000),
// -1 (0x0900 the crontab cannot be opened, 0x0A00 read).
int CrontabLineGet(const char* szCmd, std::string* pLine);
// Replaces the command's first line by szLine, or removes it (szLine NULL),
// through the rewrite engine: 1, 0 none (0x2000; the crontab is not
// written), -1.
int CrontabLineSet(const char* szCmd, const char* szLine);
}  // namespace qvx::services
