// The crontab-driven task store. Files, callees first: store_copy (the store
// files and their copies), task_cron_line (one task's crontab line),
// store_list (the tasks of the run-time copy), crontab_sync (the crontab's
// task lines), store_write (a write under the lock, and the repair of what a
// write that did not finish left behind, this store's and the power
// schedule's; declared in store_write.h, which the task operations' edit
// includes too), tenvschedule_list,
// tenvschedule_next_id (with the id comparison), tenvschedule_get_default,
// tenvschedule_get_by_id, tenvschedule_section_save, tenvschedule_sync,
// tenvschedule_create, tenvschedule_edit, tenvschedule_remove,
// tenvschedule_run, and tenvschedule_init, the leaf that fills the registry
// entry.
#pragma once

#include <memory>

#include "backends/backends_internal.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "qvx/rewrite.h"
#include "scheduler/backend_tenvschedule.h"
#include "store_write.h"

namespace qvx::sched {

// The run-time copy, from which every read is made, opened for reading. Its
// name lies in /tmp, where any user may make it first after a boot: it counts
// only as root's own regular file with one link, opened without following a
// link or waiting on a FIFO; anything else counts as missing (kOk is the one
// answer that gives fd; a refusal is logged).
Opened StoreRunOpen(Fd* fd, struct stat* st = nullptr);

// Whether the run-time copy is missing (or is not root's own) while the
// persistent store exists: it is then made again before anything is read.
bool StoreRunMissing();

// Makes the run-time copy again from the persistent store, by rename over
// whatever stands at its name; a FIFO, socket or device there, which the
// rename's writer does not take, is removed first. Without a persistent
// store only that removal is done. 0 or -1 (logged).
int StoreRunReplace();

// Replaces dst by a copy of src: a temporary file in dst's folder, synced,
// with dst's owner and mode (0644 for a new dst), renamed over dst. Logs
// "Copy sched conf failed."; 0 or -1.
int StoreCopyOver(const char* src, const char* dst);

// Writes the bytes of src to fd; 0, or -1 with 0x0900 (src cannot be
// opened), 0x0A00 or 0x0B00.
int StoreCopyInto(const char* src, int fd);

// 1 when both files hold the same bytes, 0 when not (also when b is
// missing), -1 (logged) when one cannot be read.
int StoreSame(const char* a, const char* b);

// Appends the tasks of the run-time copy that the filter keeps to the list,
// as the list operation does, without looking for a write that did not
// finish: the number appended, or -1.
int StoreList(TENV_SCHED_TASK** pTaskList, int (*filter)(const TENV_SCHED_TASK*));

// Writes the task lines of the crontab from the stored tasks and reloads
// cron: the sync operation's work without its lock. 0 or -1 (logged).
int CrontabSync();

// 1 when the crontab's task lines are the ones the enabled tasks make, in
// the same order (or there is no crontab); 0 when not; -1 (logged).
int CrontabInStep();

}  // namespace qvx::sched
