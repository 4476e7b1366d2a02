// The task lines the scheduler writes into the system crontab, as tests
// expect them.
#pragma once

#include <string>

namespace qvxtest {

// The command of a task's line, which root's cron runs through the shell:
// the runner at its fixed name in /tmp, run only when /tmp is root's and no
// one else may move its entries (sticky, or writable by root alone) and the
// name holds a regular file of uid 0 with one link that neither its group
// nor others may write; the listings are split into words, never taken as
// patterns of names.
inline std::string RunnerCommand(long id)
{
    return "set -f; set -- $(/bin/ls -lnd /tmp/ 2>/dev/null); d=$1:$3; set -- $(/bin/ls -lnd /tmp/tenvschedtask "
           "2>/dev/null); "
           "case $d/$1:$2:$3 in d????????[tT]:0/-????[!w]??[!w]?:1:0|d????[!w]??[!w]?:0/-????[!w]??[!w]?:1:0) exec "
           "/tmp/tenvschedtask --run id=" +
           std::to_string(id) + ";; esac";
}

// A whole task line: the time fields ("5\t2\t*\t*\t*\t"), the user, the
// command and the newline.
inline std::string TaskLine(const std::string& when, long id) { return when + "root\t" + RunnerCommand(id) + "\n"; }

}  // namespace qvxtest
