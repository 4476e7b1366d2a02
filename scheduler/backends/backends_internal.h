// Steps both back-ends take the same way. Files: default_task (a back-end's
// default task from its name and application name), run_report (one run of a
// shell command and the status and comment it gives), write_lock (the lock
// every write holds), crontab_rewrite (a back-end's own lines of the crontab
// written anew). All are leaves: they call into the task record, the runner,
// the core's locks and its rewrite engine, never into a back-end.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "qvx/file_lock.h"
#include "qvx/rewrite.h"
#include "scheduler/task.h"

namespace qvx::sched {

// Fills the task with a back-end's defaults: id -1, the given name and
// application name, run time and start date 0, empty application, action and
// command, enabled, daily; the other fields from the field table. The empty
// command is taken as it is, not decoded. 0 or -1 (logged).
int DefaultTaskFill(TENV_SCHED_TASK* pTask, const char* szName, const char* szAppName);

// Runs the command through the shell and waits: status 3 it ended with 0, 4
// the shell did not start, 6 a signal ended it (its number in the comment),
// 7 another exit status (in the comment). The comment is emptied first.
void RunShellReport(const char* szCmd, int* pStatusCode, char* szComment, size_t cbComment);

// The lock every write of a back-end holds, from the choice of an id through
// the crontab's last line: the settings lock, exclusive. Two writers would
// otherwise choose the same id, or each write the store or the crontab from
// what it read before the other's write, and one write would be lost. The
// services' writers of the crontab hold the same lock, so that a task sync
// and their lines never undo each other; a write inside another write of
// this process (the power back-end's through those writers) joins it.
// Callers never hold the settings lock shared around a task operation: a
// shared lock is not made exclusive, and the write would be refused at once.
class WriteLock {
public:
    // Takes the lock (waiting up to 5 seconds); ok() tells whether it is held
    // (a failure logged, with 0x0400).
    WriteLock();
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool ok() const { return lock_.ok(); }
    // The first holder of this process: the one that finds the store as the
    // last write left it.
    bool outermost() const { return lock_.ok() && depth_ == 1; }
    // Whether this process is inside a write.
    static bool Held();

private:
    FileLockHold lock_;
    int depth_ = 0;
};

// Rewrites the system crontab in one rewrite (under the write lock): every
// line drop takes (a back-end's own) is left out, the others stay where they
// are, then put appends the lines that take their place, each ended by a
// line feed (after one, where the last line kept lacks its own). A missing
// crontab is made when makeMissing, else it fails the rewrite (0x2700). put
// returns false (its code set) when it cannot make its lines: nothing is
// written then. 0 or -1 with the code.
int CrontabRewrite(bool makeMissing, const std::function<bool(std::string_view)>& drop,
                   const std::function<bool(conf::Writer&)>& put);

}  // namespace qvx::sched
