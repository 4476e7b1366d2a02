/*
 * For each section of a backup file that names a positive schedule_id, rebuilds the backup command
 * and loads that scheduled task. If the task belongs to this file and section, it is saved with
 * the new command and both same-time flags set.
 */
#include <cstdlib>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "qvx/sched_task.h"
#include "scheduler/tenvschedsetter.h"
#include "sched_steps.h"
#include "step_log.h"
#include "updater/config.h"

int UpdateBackupSchedSetting(const char* file, const char* program, const char* format)
{
    TLIBC_CHECK_ARG(file != nullptr && program != nullptr && format != nullptr, -1);
    qvx::SzList sections(1024);
    if (!sections) {
        TLIBC_LOG_ERR("Out of memory.");
        return -1;
    }
    // A negative count from a failed enumeration skips the loop, so the step returns 0 with
    // nothing changed.
    int n = TLIBCFileEnumSection(file, sections.addr());
    const qvx::updater::BackupKind kind = {file, program, format, "", ""};
    for (int i = 0; i < n; ++i) {
        const char* section = TLIBCSzListGet(sections.get(), i);
        char buf[1024] = "";
        if (TLIBCFileGetSectionValue(file, section, "schedule_id", buf, sizeof(buf)) != 0) {
            continue;
        }
        // A schedule_id that is not a number parses as 0 and is skipped like a missing one.
        long id = strtol(buf, nullptr, 10);
        char cmd[1024];
        if (id <= 0 || !qvx::updater::BackupCommand(kind, section, cmd, sizeof(cmd))) {
            continue;
        }
        qvx::SchedTask task(TENVSchedTaskAlloc());
        if (!task) {
            TLIBC_LOG_ERR("Failed to malloc task");
            // A failed allocation or load stops the whole file with -1 and leaves later sections
            // unchanged, while a failed save is only logged.
            return -1;
        }
        if (TENVSchedTaskLoad(id, task.get()) < 0) {
            TLIBC_LOG_ERR("Failed to load schedule.");
            return -1;
        }
        if (!qvx::updater::TaskIsJobs(*task.get(), file, section)) {
            continue;
        }
        TENVSchedTaskSetCmd(task.get(), cmd);
        TENVSchedTaskSetCanRunAppSameTime(task.get(), 1);
        TENVSchedTaskSetCanRunTaskSameTime(task.get(), 1);
        if (TENVSchedTaskSave(task.get()) < 0) {
            STEP_LOG_ERR_STATE("Save task failed. ");
        }
    }
    return 0;
}
