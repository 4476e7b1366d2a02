#include <cstdio>
#include <string>
#include <string_view>

#include "tenvschedule_internal.h"

namespace qvx::sched {

namespace {

bool DayOk(uint32_t day) { return day >= 1 && day <= 31; }
bool MonthOk(uint32_t month) { return month >= 1 && month <= 12; }

// Cron runs a line's command as root through its shell (the appliance's
// ash). The runner's name lies in /tmp, where any user may put a program, a
// link or a FIFO of their own whenever root's runner is not there (after a
// boot, before the appliance places it): the command runs it only when the
// name holds a regular file of uid 0 (by number; ls -n prints no names)
// with one link (a hard link could name any program of root's on the same
// file system) that neither its group nor others may write, and never
// through a link (ls -l shows a link itself). What was looked at is what
// runs only while no one but root can move it aside and put another file at
// its name between the look and the run: so /tmp itself is looked at first,
// a folder of uid 0 that is sticky or that neither its group nor others may
// write (a trailing "/" lists the folder a link there names). A listing is
// split into words and never taken as a pattern of names (set -f): a link's
// target in it is the user's text, and "/*/../*/../*/.." would grow into
// every path of the appliance. The task's id follows the head; the tail ends
// the command.
static_assert(std::string_view(TENV_SCHED_RUNNER).starts_with("/tmp/"));
constexpr std::string_view kCommandHead =
    "set -f; set -- $(/bin/ls -lnd /tmp/ 2>/dev/null); d=$1:$3; set -- $(/bin/ls -lnd " TENV_SCHED_RUNNER
    " 2>/dev/null); case $d/$1:$2:$3 in d????????[tT]:0/-????[!w]??[!w]?:1:0|d????[!w]??[!w]?:0/-????[!w]??[!w]?:1:0) "
    "exec " TENV_SCHED_RUNNER " --run id=";
constexpr std::string_view kCommandTail = ";; esac";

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
    line += "root\t";
    line += kCommandHead;
    line += std::to_string(t->id);
    line += kCommandTail;
    if (line.size() >= cbLine) {
        return false;
    }
    snprintf(szLine, cbLine, "%s", line.c_str());
    return true;
}

bool TaskLineUnguarded(std::string_view line)
{
    if (line.find(TENV_SCHED_RUNNER) == std::string_view::npos) {
        return false;
    }
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    const size_t head = line.find("\troot\t");
    if (head == std::string_view::npos || line.substr(head + 6, kCommandHead.size()) != kCommandHead) {
        return true;
    }
    std::string_view rest = line.substr(head + 6 + kCommandHead.size());
    const size_t sign = rest.starts_with('-') ? 1 : 0;
    const size_t digits = rest.find_first_not_of("0123456789", sign);
    return digits == sign || digits == std::string_view::npos || rest.substr(digits) != kCommandTail;
}

}  // namespace qvx::sched
