// What the steps that turn crontab lines into scheduler tasks share: the
// backup kinds, the test a backup task's name must pass to go into its
// command, whether a stored task is a backup job's, the week text of a
// weekday mask, and the task a killed run of a step already made.
#pragma once

#include "scheduler/task.h"

namespace qvx::updater {

// One backup kind, by type: 0 local, 1 network, 2 S3, 3 LUN to a local
// target, 4 LUN to a network target (3 and 4 share file, program and format).
struct BackupKind {
    const char* file;     // settings file, one section per task
    const char* program;  // the backup program
    const char* format;   // its command, filled with program and section
    const char* app;
    const char* action;
};
inline constexpr int kBackupKinds = 5;
extern const BackupKind kBackupKind[kBackupKinds];

// The named lock (of the core's table) that the other writers of a backup
// kind's settings file take, or 0 when the file has none.
int BackupFileLock(const char* file);

// The command the old system wrote for the section into buf; false when the
// name holds a character it would have to quote (the line it wrote would not
// match then) or the command does not fit. Logs why.
bool BackupCommand(const BackupKind& kind, const char* section, char* buf, int cbBuf);

// Whether the stored task t is the backup job's of section in the kind's
// settings file: its application is the kind's (the two LUN kinds share one)
// and its name is the section. An id a section holds counts only for such a
// task: the store hands a removed task's id to the next new task, whatever
// made it. false is logged.
bool TaskIsJobs(const TENV_SCHED_TASK& t, const char* file, const char* section);

// Seven characters, Sunday first: '1' for a bit of the mask that is set.
void WeekText(int mask, char (&week)[8]);

// The id of a stored task made for the same job as want: the same
// application, command and schedule (type, week, run time, repeat window).
// A step killed between saving a task and recording that it did (a power cut
// at boot) runs again from the start: it takes this task rather than make a
// second one that would run beside it. 0 when there is none, -1 (logged)
// when the store cannot be read.
long SameTaskId(const TENV_SCHED_TASK& want);

}  // namespace qvx::updater
