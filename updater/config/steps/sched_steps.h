// What the steps that turn crontab lines into scheduler tasks share: the
// backup kinds, the test a backup task's name must pass to go into its
// command, and the week text of a weekday mask.
#pragma once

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

// The command the old system wrote for the section into buf; false when the
// name holds a character it would have to quote (the line it wrote would not
// match then) or the command does not fit. Logs why.
bool BackupCommand(const BackupKind& kind, const char* section, char* buf, int cbBuf);

// Seven characters, Sunday first: '1' for a bit of the mask that is set.
void WeekText(int mask, char (&week)[8]);

}  // namespace qvx::updater
