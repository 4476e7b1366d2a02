#include <sys/file.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/file_lock.h"
#include "qvx/sched_task.h"
#include "scheduler/tenvschedgetter.h"
#include "scheduler/tenvschedsetter.h"
#include "sched_steps.h"
#include "services/crontab.h"
#include "step_log.h"
#include "updater/config.h"

namespace {

constexpr const char* kLineFormat = "\t%s=\"%s\"\n";

// The id a section holds (0 without one), and whether it names a task of the
// store: then an earlier run made the task already.
long StoredScheduleId(const char* file, const char* section, bool* present)
{
    char buf[32] = "";
    *present = TLIBCFileGetSectionValue(file, section, "schedule_id", buf, sizeof(buf)) == 0;
    return *present ? strtol(buf, nullptr, 10) : 0;
}

// Whether the store holds the job's own task at id: one an earlier run made.
// Another task at the id (the store gave a removed task's id to a new one)
// counts as none.
bool TaskStored(long id, const char* file, const char* section)
{
    if (id <= 0) {
        return false;  // -1 would load the defaults
    }
    qvx::SchedTask task(TENVSchedTaskAlloc());
    return task && TENVSchedTaskLoad(id, task.get()) == 0 && qvx::updater::TaskIsJobs(*task.get(), file, section);
}

// The task of the store for the schedule, as a new one.
void FillTask(TENV_SCHED_TASK* t, const char* cmd, const char* section, int type, const TENVSCHEDULE& sched)
{
    const qvx::updater::BackupKind& kind = qvx::updater::kBackupKind[type];
    char week[8];
    qvx::updater::WeekText(sched.wdayMask, week);
    TENVSchedTaskSetId(t, -1);
    TENVSchedTaskSetCmd(t, cmd);
    TENVSchedTaskSetEnabled(t, 1);
    TENVSchedTaskSetName(t, section);
    TENVSchedTaskSetAppName(t, "#backup:app_name#");
    TENVSchedTaskSetApp(t, kind.app);
    TENVSchedTaskSetAction(t, kind.action);
    TENVSchedTaskSetWeek(t, week);
    TENVSchedTaskSetTypeWeekly(t);
    TENVSchedTaskSetRunHour(t, static_cast<uint32_t>(sched.hourStart));
    TENVSchedTaskSetRunMin(t, static_cast<uint32_t>(sched.minute));
    if (sched.hourEnd > 0) {
        TENVSchedTaskSetLastWorkHour(t, static_cast<uint32_t>(sched.hourEnd));
    }
    if (sched.hourStep > 0) {
        TENVSchedTaskSetRepeatHour(t, static_cast<uint32_t>(sched.hourStep));
    }
    TENVSchedTaskSetCanRunAppSameTime(t, 1);
    TENVSchedTaskSetCanRunTaskSameTime(t, 1);
    TENVSchedTaskSetCanRunFromUI(t, 0);
    TENVSchedTaskSetOwner(t, 0);
    TENVSchedTaskSetCanEditName(t, 0);
    TENVSchedTaskSetCanEditOwner(t, 0);
}

// The task of the store for the schedule: the one a killed run made before
// it could write the id into the section, else a new one. Its id, or -1.
long TaskFor(const char* cmd, const char* section, int type, const TENVSCHEDULE& sched)
{
    qvx::SchedTask task(TENVSchedTaskAlloc());
    if (!task) {
        STEP_LOG_ERR_STATE("Failed to new task. ");
        return -1;
    }
    TENV_SCHED_TASK* t = task.get();
    FillTask(t, cmd, section, type, sched);
    const long made = qvx::updater::SameTaskId(*t);
    if (made != 0) {
        return made;
    }
    if (TENVSchedTaskSave(t) < 0) {
        STEP_LOG_ERR_STATE("Save task failed. ");
        return -1;
    }
    int32_t id = -1;
    if (TENVSchedTaskGetId(&id, t) < 0) {
        STEP_LOG_ERR_STATE("Get schedule id failed. ");
        return -1;
    }
    return id;
}

bool WriteSectionValue(const char* file, const char* section, const char* key, const char* value)
{
    if (TLIBCFileSetSectionValue(file, section, key, value, kLineFormat) < 0) {
        TLIBC_LOG_ERR("TLIBCFileSetSectionValue() failed!! task=[%s], tenverr=[0x%04X]", section, TLIBCErrGet());
        return false;
    }
    return true;
}

}  // namespace

int CreateBackupSchedTask(const char* cmd, const char* file, const char* section, int type)
{
    TLIBC_CHECK_ARG(cmd != nullptr && file != nullptr && section != nullptr, -1);
    TLIBC_CHECK_ARG(type >= 0 && type < qvx::updater::kBackupKinds, -1);
    // The line read is the one removed: another writer's change in between
    // would be lost with it.
    qvx::FileLockHold lock(qvx::kCrontabLock, qvx::kCrontabLockSeconds);
    if (!lock.ok()) {
        return -1;
    }
    // The settings file is rewritten whole by each writer from what it read:
    // where its other writers take a lock, it is held from the read of the
    // section's id through the last write, or a change made meanwhile (or
    // the id, while the line is gone) is lost.
    std::optional<qvx::FileLockHold> fileLock;
    if (const int bit = qvx::updater::BackupFileLock(file); bit != 0) {
        fileLock.emplace(bit | LOCK_EX | LOCK_NB, qvx::kCrontabLockSeconds);
        if (!fileLock->ok()) {
            STEP_LOG_ERR_STATE("Failed to lock %s. ", file);
            return -1;
        }
    }
    TENVSCHEDULE sched{};
    int found = TENVScheduleGet(cmd, &sched);
    if (found < 0) {
        return -1;
    }
    bool present = false;
    long stored = StoredScheduleId(file, section, &present);
    if (found == 1) {
        // A task of an earlier run whose line could not be removed is kept.
        long id = TaskStored(stored, file, section) ? stored : TaskFor(cmd, section, type, sched);
        if (id < 0) {
            return -1;
        }
        char text[32];
        snprintf(text, sizeof(text), "%ld", id);
        // The id first: should it not be written, the line stays for the
        // next run, which then still finds the schedule.
        if (id != stored && !WriteSectionValue(file, section, "schedule_id", text)) {
            return -1;
        }
        if (TENVScheduleRemove(cmd) < 0) {
            return -1;
        }
    } else if (!present && !WriteSectionValue(file, section, "schedule_id", "-1")) {
        // An id an earlier run wrote stays: its line is gone by now.
        return -1;
    }
    if (type == 3 || type == 4) {
        WriteSectionValue(file, section, "dest_type", type == 3 ? "0" : "1");
    }
    return 0;
}
