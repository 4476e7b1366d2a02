// The crontab-driven task store. Files, callees first: store_copy (the store
// files and their copies), task_cron_line (one task's crontab line),
// tenvschedule_list, tenvschedule_next_id (with the id comparison),
// tenvschedule_get_default, tenvschedule_get_by_id, tenvschedule_section_save,
// tenvschedule_sync, tenvschedule_create, tenvschedule_edit,
// tenvschedule_remove, tenvschedule_run, and tenvschedule_init, the leaf that
// fills the registry entry.
#pragma once

#include "scheduler/backend_tenvschedule.h"

namespace qvx::sched {

// The run-time copy is gone after every boot: when it is missing and the
// persistent store exists, it is made from the persistent store, so that
// reads find the stored tasks and a write does not start from nothing.
// 0, or -1 (logged) when the copy fails.
int StoreRunCopyEnsure();

// Replaces dst by a copy of src: a temporary file in dst's folder, synced,
// with dst's owner and mode (0644 for a new dst), renamed over dst. Logs
// "Copy sched conf failed."; 0 or -1.
int StoreCopyOver(const char* src, const char* dst);

}  // namespace qvx::sched
