#include <cstdio>
#include <string>

#include "tenvschedule_internal.h"

namespace qvx::sched {

namespace {

bool DayOk(uint32_t day) { return day >= 1 && day <= 31; }
bool MonthOk(uint32_t month) { return month >= 1 && month <= 12; }

}  // namespace

bool TaskCronLine(const TENV_SCHED_TASK* t, char* szLine, size_t cbLine)
{
    // Cron drops a line with a value out of range or an empty field, and a
    // task written that way would never run: such a task gets no line.
    if (t->runHour > 23 || t->runMin > 59) {
        return false;
    }
    // One hour, or the repeat's list of them.
    std::string hours;
    char num[16];
    ForEachRunHour(*t, [&](uint32_t h) {
        snprintf(num, sizeof num, "%s%u", hours.empty() ? "" : ",", h);
        hours += num;
        return true;
    });
    snprintf(num, sizeof num, "%u\t", t->runMin);
    std::string line = num + hours + "\t";
    switch (t->type) {
    case 0:
    case 4:
        if (!DayOk(t->startDay) || !MonthOk(t->startMonth)) {
            return false;
        }
        snprintf(num, sizeof num, "%u\t%u\t*\t", t->startDay, t->startMonth);
        line += num;
        break;
    case 3:
        if (!DayOk(t->startDay)) {
            return false;
        }
        snprintf(num, sizeof num, "%u\t*\t*\t", t->startDay);
        line += num;
        break;
    case 2: {
        std::string days;
        for (unsigned i = 0; i < 7; ++i) {
            if (WeekDaySelected(t->week, i)) {
                days += days.empty() ? "" : ",";
                days += static_cast<char>('0' + i);
            }
        }
        if (days.empty()) {
            return false;
        }
        line += "*\t*\t" + days + "\t";
        break;
    }
    default:
        line += "*\t*\t*\t";
        break;
    }
    line += "root\t" TENV_SCHED_RUNNER " --run id=" + std::to_string(t->id);
    if (line.size() >= cbLine) {
        return false;
    }
    snprintf(szLine, cbLine, "%s", line.c_str());
    return true;
}

}  // namespace qvx::sched
