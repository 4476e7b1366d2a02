// Setters of the flags: only exactly 1 means yes.
#include "accessor.h"
#include "scheduler/tenvschedsetter.h"

using namespace qvx::sched;

// The state has no flag field of its own: 1 enables, anything else disables.
int TENVSchedTaskSetEnabled(TENV_SCHED_TASK* pTask, int value)
{
    // SetFlag folds the value before storing: TENVSchedTaskSetEnabled(pTask, 1) stores 1, while 2
    // or -1 store 0, so the getter later reads them back as 0 too.
    return SetFlag<&TENV_SCHED_TASK::state>(pTask, value);
}

// Every setter below stores 1 only for exactly 1 and 0 for anything else; a null pTask gives -1
// and nothing is written. Callers passing a boolean from another source must map true to 1 first,
// since a nonzero value such as 4 turns the flag off.
int TENVSchedTaskSetSimpleEditForm(TENV_SCHED_TASK* pTask, int value)
{
    return SetFlag<&TENV_SCHED_TASK::simpleEditForm>(pTask, value);
}

int TENVSchedTaskSetListable(TENV_SCHED_TASK* pTask, int value)
{
    return SetFlag<&TENV_SCHED_TASK::listable>(pTask, value);
}

int TENVSchedTaskSetCanEditName(TENV_SCHED_TASK* pTask, int value)
{
    return SetFlag<&TENV_SCHED_TASK::canEditName>(pTask, value);
}

int TENVSchedTaskSetCanEditOwner(TENV_SCHED_TASK* pTask, int value)
{
    return SetFlag<&TENV_SCHED_TASK::canEditOwner>(pTask, value);
}

int TENVSchedTaskSetCanRunAppSameTime(TENV_SCHED_TASK* pTask, int value)
{
    return SetFlag<&TENV_SCHED_TASK::canRunAppSameTime>(pTask, value);
}

int TENVSchedTaskSetCanRunTaskSameTime(TENV_SCHED_TASK* pTask, int value)
{
    return SetFlag<&TENV_SCHED_TASK::canRunTaskSameTime>(pTask, value);
}

int TENVSchedTaskSetCanRunFromUI(TENV_SCHED_TASK* pTask, int value)
{
    return SetFlag<&TENV_SCHED_TASK::canRunFromUI>(pTask, value);
}

int TENVSchedTaskSetCanDeleteFromUI(TENV_SCHED_TASK* pTask, int value)
{
    return SetFlag<&TENV_SCHED_TASK::canDeleteFromUI>(pTask, value);
}

int TENVSchedTaskSetCanEditFromUI(TENV_SCHED_TASK* pTask, int value)
{
    return SetFlag<&TENV_SCHED_TASK::canEditFromUI>(pTask, value);
}
