// The automatic power back-end. Files, callees first:
// tenvautopower_get_from_psched (the id of an entry), entry_find (an entry by
// its id), tenvautopower_id_decode (with owns id), power_sync_mark (the mark
// of a change the board and the lines have not followed yet),
// tenvautopower_task_from_psched, tenvautopower_to_psched,
// tenvautopower_get_default, tenvautopower_psched_set, tenvautopower_sync,
// power_sync_repair (the sync a mark calls for), tenvautopower_get_by_id,
// tenvautopower_list, tenvautopower_create, tenvautopower_edit,
// tenvautopower_remove, tenvautopower_run, and tenvautopower_init, the leaf
// that fills the registry entry. The task store's outermost write calls the
// repair too.
#pragma once

#include "backends/backends_internal.h"
#include "scheduler/backend_tenvautopower.h"

namespace qvx::sched {

// A change of the schedule file is followed by the board and the check
// lines of the crontab in later steps: the mark stands beside the file, on
// storage a reboot keeps, from before the file changes until both have
// followed, so that a write cut in between is finished by the next call.
// Whether it stands.
bool PowerSyncMarked();
// Makes the mark and syncs it with its folder (kept when it stands); 0, or
// -1 (logged; 0x0900, 0x0B00) with nothing made.
int PowerSyncMark();
// Removes it: the board and the lines follow the file.
void PowerSyncUnmark();

// Under the outermost write: when the mark stands, the sync runs. A sync
// that fails is logged and keeps the mark; the caller's error state stays.
void PowerSyncRepair();
// Before a read outside a write of this process: the repair under the write
// lock, when the mark stands and the lock is had (else the read goes on as
// it is).
void PowerReadReady();

// Reads list bOff into pList (room for TENV_AUTOPOWER_MAX entries) and finds
// the first entry whose id is id: its index in *pIndex (the count when none
// has it). The count, or -1 (logged) when the list cannot be read.
int AutoPowerEntryFind(long id, int bOff, TENV_POWER_SCHED* pList, int* pIndex);

}  // namespace qvx::sched
