// The crontab-driven task store: one section per task in the store file, and
// one line of "/etc/crontab" per enabled task that runs the task runner.
#pragma once

#include <cstddef>
#include <string_view>

#include "scheduler/backend.h"

#define TENV_SCHED_STORE "/usr/tenv/etc/scheduled_tasks"
#define TENV_SCHED_STORE_RUN "/tmp/scheduled_tasks"
#define TENV_SCHED_STORE_STAGING "/tmp/scheduled_tasks.tmp"
#define TENV_SCHED_CRONTAB "/etc/crontab"
#define TENV_SCHED_CROND_PID "/var/run/crond.pid"
#define TENV_SCHED_RUNNER "/tmp/tenvschedtask"

// Status codes of a run.
#define TENV_SCHED_RUN_DONE 3
#define TENV_SCHED_RUN_NO_SHELL 4
#define TENV_SCHED_RUN_SIGNALED 6
#define TENV_SCHED_RUN_FAILED 7

int tenvschedule_init(const char* szName, TENV_SCHED_BACKEND* pBackend);
int tenvschedule_get_default(TENV_SCHED_TASK* pTask);
int tenvschedule_get_by_id(long id, TENV_SCHED_TASK* pTask);
int tenvschedule_create(TENV_SCHED_TASK* pTask);
int tenvschedule_edit(TENV_SCHED_TASK* pTask);
int tenvschedule_remove(long id);
int tenvschedule_list(TENV_SCHED_TASK** pTaskList, int (*filter)(const TENV_SCHED_TASK*));
int tenvschedule_run(TENV_SCHED_TASK* pTask, int* pStatusCode, char* szComment, size_t cbComment);
int tenvschedule_sync(void);

int tenvschedule_next_id(long* pID);
// One write of the store: the task's section replaced or added, or (pTask
// NULL) the section removed. 1 written, 0 nothing to remove, -1 error.
int tenvschedule_section_save(long id, const TENV_SCHED_TASK* pTask);
int tenvschedule_id_compare(const void* a, const void* b);

namespace qvx::sched {
// The crontab line of an enabled task ("%s\n" to be added), or false when its
// fields cannot make a line cron accepts.
bool TaskCronLine(const TENV_SCHED_TASK* pTask, char* szLine, size_t cbLine);
// Whether a crontab line runs the task runner without first making sure that
// what stands at its name is root's own program, as systems before this one
// wrote the task lines (or as anyone but the sync wrote one): the next sync
// replaces it.
bool TaskLineUnguarded(std::string_view line);
}  // namespace qvx::sched
