/*
 * Serves the steps that turn old crontab backup lines into scheduler tasks. kBackupKind, indexed
 * by backup type, gives each kind's settings file, program, command format, application and
 * action. BackupCommand rebuilds the command line as the old system wrote it, so the caller can
 * find that line. TaskIsJobs and SameTaskId decide whether a task already in the store can be
 * reused. That keeps a rerun of an interrupted step from making a second task.
 */
#include "sched_steps.h"

#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "core/lock.h"
#include "scheduler/backend_tenvschedule.h"
#include "services/backup.h"
#include "step_log.h"

namespace qvx::updater {

// Kinds 3 and 4 differ only in their action.
const BackupKind kBackupKind[kBackupKinds] = {
    {"/etc/tenvlocalbkp.conf", "/usr/tenv/bin/tenvlocalbkp", "%s -a \"%s\"", "TENV.QDS.BackupApp.LocalBackup",
     "#tree:leaf_usbbkp#"},
    {"/etc/tenvnetbkp.conf", "/usr/tenv/bin/tenvnetbkp", "%s -a \"%s\"", "TENV.QDS.BackupApp.NetBackup",
     "#netbackup:netbkp_subject#"},
    {"/etc/tenvnetbkps3.conf", "/usr/tenv/bin/tenvnetbkps3", "%s --s3add \"%s\"", "TENV.QDS.BackupApp.S3Backup",
     "#netbackup:netbkp_s3_main_subject#"},
    {TENV_LUNBKP_TASK_FILE, "/usr/tenv/bin/tenvlunbkp", "%s --eq \"%s\"", "TENV.QDS.BackupApp.LUNBackup",
     "#lunbkp:local_lunbkp#"},
    {TENV_LUNBKP_TASK_FILE, "/usr/tenv/bin/tenvlunbkp", "%s --eq \"%s\"", "TENV.QDS.BackupApp.LUNBackup",
     "#lunbkp:net_lunbkp#"},
};

int BackupFileLock(const char* file)
{
    // Only the LUN task file has a lock; every other file gives 0, and the caller then takes none.
    return strcmp(file, TENV_LUNBKP_TASK_FILE) == 0 ? int{TLIBC_LOCK_LUNBKPTASK} : 0;
}

bool BackupCommand(const BackupKind& kind, const char* section, char* buf, int cbBuf)
{
    // Inside the double quotes the shell would still act on these; the old
    // system wrote the name as it is, so a quoted form would never match its
    // line, and the unquoted one must not reach a shell from a task.
    if (strpbrk(section, "\"\\$`\n") != nullptr) {
        TLIBC_LOG_ERR("Backup task name cannot go into a command, skipped. task=[%s]", section);
        return false;
    }
    // The format is the kind's, or the caller's: two "%s", program and name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = snprintf(buf, static_cast<size_t>(cbBuf), kind.format, kind.program, section);
#pragma GCC diagnostic pop
    // snprintf gives the full length it wanted: with a 16-byte buffer, a 16-character command
    // gives 16 and is refused as cut short.
    if (n < 0 || n >= cbBuf) {
        TLIBC_LOG_ERR("Backup command too long, skipped. task=[%s]", section);
        return false;
    }
    return true;
}

bool TaskIsJobs(const TENV_SCHED_TASK& t, const char* file, const char* section)
{
    for (const BackupKind& kind : kBackupKind) {
        // For the LUN file, both LUN kinds share the same application, so either one matches.
        if (strcmp(kind.file, file) == 0 && strcmp(t.app, kind.app) == 0 && strcmp(t.name, section) == 0) {
            return true;
        }
    }
    TLIBC_LOG_ERR("Task %d is not the schedule of backup task [%s] of %s: left as it is", int(t.id), section, file);
    return false;
}

void WeekText(int mask, char (&week)[8])
{
    // Bit 0 is Sunday: a mask of 65 (bits 0 and 6) gives "1000001".
    for (int day = 0; day < 7; ++day) {
        week[day] = (mask & (1 << day)) != 0 ? '1' : '0';
    }
    week[7] = '\0';
}

long SameTaskId(const TENV_SCHED_TASK& want)
{
    TENV_SCHED_TASK* tasks = nullptr;
    // The -1 reaches TaskFor, which hands it back as a failure.
    if (tenvschedule_list(&tasks, nullptr) < 0) {
        STEP_LOG_ERR_STATE("Failed to list the stored tasks. ");
        return -1;
    }
    long id = 0;
    // The first match ends the walk.
    for (const TENV_SCHED_TASK* t = tasks; t != nullptr && id == 0; t = t->next) {
        // Name, owner and enabled state are not compared, so a matching task counts even when
        // renamed.
        if (t->type == want.type && t->runHour == want.runHour && t->runMin == want.runMin &&
            t->repeatHour == want.repeatHour && t->lastWorkHour == want.lastWorkHour &&
            strncmp(t->week, want.week, 7) == 0 && strcmp(t->app, want.app) == 0 && strcmp(t->cmd, want.cmd) == 0) {
            id = t->id;
        }
    }
    // The list is freed whether or not a task matched.
    TENVSchedTaskListFree(&tasks);
    return id;
}

}  // namespace qvx::updater
