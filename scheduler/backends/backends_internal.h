// Steps both back-ends take the same way. Files: default_task (a back-end's
// default task from its name and application name), run_report (one run of a
// shell command and the status and comment it gives). Both are leaves: they
// call into the task record and the runner, never into a back-end.
#pragma once

#include <cstddef>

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

}  // namespace qvx::sched
