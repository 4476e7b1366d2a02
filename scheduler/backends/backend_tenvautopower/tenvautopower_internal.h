// The automatic power back-end. Files, callees first:
// tenvautopower_get_from_psched (the id of an entry), entry_find (an entry by
// its id), tenvautopower_id_decode (with owns id),
// tenvautopower_task_from_psched, tenvautopower_to_psched,
// tenvautopower_get_default, tenvautopower_get_by_id, tenvautopower_list,
// tenvautopower_psched_set, tenvautopower_sync, tenvautopower_create,
// tenvautopower_edit, tenvautopower_remove, tenvautopower_run, and
// tenvautopower_init, the leaf that fills the registry entry.
#pragma once

#include "scheduler/backend_tenvautopower.h"

namespace qvx::sched {

// Reads list bOff into pList (room for TENV_AUTOPOWER_MAX entries) and finds
// the first entry whose id is id: its index in *pIndex (the count when none
// has it). The count, or -1 (logged) when the list cannot be read.
int AutoPowerEntryFind(long id, int bOff, TENV_POWER_SCHED* pList, int* pIndex);

}  // namespace qvx::sched
