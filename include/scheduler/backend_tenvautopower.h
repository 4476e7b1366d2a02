// The automatic power back-end: the power-on and power-off times of the power
// schedule shown as scheduled tasks. It keeps no store of its own: a task is
// one entry of a list of "/etc/power_sched.conf", and its id is made of the
// entry's contents. Every change pushes the power-on list to the board and
// rewrites the crontab lines of the power-off check.
#pragma once

#include <cstddef>

#include "scheduler/backend.h"
#include "services/power.h"

#define TENV_AUTOPOWER_CHECK "/usr/tenv/bin/tenv_poweroff_feasible_check"
// Each list holds at most this many entries.
#define TENV_AUTOPOWER_MAX 100

namespace qvx::sched {
// The mark of a change of the schedule file that the board and the crontab
// have not followed yet, beside the file (made by root, kept over a reboot).
inline constexpr const char* kPowerSyncMark = "/etc/power_sched.conf.sync";
}  // namespace qvx::sched

// Task ids: base + enabled * 10,000,000 + mask * 10,000 + hour * 100 + minute.
#define TENV_AUTOPOWER_ID_ON 60000000L
#define TENV_AUTOPOWER_ID_OFF 80000000L
#define TENV_AUTOPOWER_ID_STEP 10000000L

int tenvautopower_init(const char* szName, TENV_SCHED_BACKEND* pBackend);
int tenvautopower_owns_id(long id);
int tenvautopower_get_default(TENV_SCHED_TASK* pTask);
int tenvautopower_get_by_id(long id, TENV_SCHED_TASK* pTask);
int tenvautopower_list(TENV_SCHED_TASK** pTaskList, int (*filter)(const TENV_SCHED_TASK*));
int tenvautopower_create(TENV_SCHED_TASK* pTask);
int tenvautopower_edit(TENV_SCHED_TASK* pTask);
int tenvautopower_remove(long id);
int tenvautopower_run(TENV_SCHED_TASK* pTask, int* pStatusCode, char* szComment, size_t cbComment);
int tenvautopower_sync(void);

// The id of an entry of list bOff (0 power-on, 1 power-off), or -1 for NULL.
long tenvautopower_get_from_psched(const TENV_POWER_SCHED* pSched, int bOff);
// 1 when the id is this back-end's, filling the entry and the list of those
// outputs that are given; else 0.
int tenvautopower_id_decode(long id, TENV_POWER_SCHED* pSched, int* pbOff);
// Writes the task over the entry of the id's list that has the id (appended
// when none has it), or (pTask NULL) removes that entry. 1 written, 0 nothing
// to do, -1 error (0x0D00 a task that makes no valid entry, 0x0100 a full list).
int tenvautopower_psched_set(long id, const TENV_SCHED_TASK* pTask);
// Makes the task from an entry of list bOff; the fields an entry does not
// give keep what the task held. 0 or -1.
int tenvautopower_task_from_psched(const TENV_POWER_SCHED* pSched, int bOff, TENV_SCHED_TASK* pTask);
// Makes an entry from the task: 0, or -1 with 0x0D00 when its time is no
// time of day or it selects no weekday.
int tenvautopower_to_psched(const TENV_SCHED_TASK* pTask, TENV_POWER_SCHED* pSched);
