// Getters of the flags (and of the state as a flag): 1 only for exactly 1.
#include "accessor.h"
#include "scheduler/tenvschedgetter.h"

using namespace qvx::sched;

// GetFlag checks pVal before pTask and gives -1 if either is null, leaving *pVal as it was.
// Otherwise *pVal is 1 only when the stored state is exactly 1, so a state of 2 reads back as 0
// here.
int TENVSchedTaskGetEnabled(int* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetFlag<&TENV_SCHED_TASK::state>(pVal, pTask);
}

// Every getter below works the same way on its own field: a stored 1 reads 1, and any other stored
// value, such as -1 or 7, reads 0, which matches what the setters store.
int TENVSchedTaskGetSimpleEditForm(int* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetFlag<&TENV_SCHED_TASK::simpleEditForm>(pVal, pTask);
}

int TENVSchedTaskGetListable(int* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetFlag<&TENV_SCHED_TASK::listable>(pVal, pTask);
}

int TENVSchedTaskGetCanEditName(int* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetFlag<&TENV_SCHED_TASK::canEditName>(pVal, pTask);
}

int TENVSchedTaskGetCanEditOwner(int* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetFlag<&TENV_SCHED_TASK::canEditOwner>(pVal, pTask);
}

int TENVSchedTaskGetCanRunAppSameTime(int* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetFlag<&TENV_SCHED_TASK::canRunAppSameTime>(pVal, pTask);
}

int TENVSchedTaskGetCanRunTaskSameTime(int* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetFlag<&TENV_SCHED_TASK::canRunTaskSameTime>(pVal, pTask);
}

int TENVSchedTaskGetCanRunFromUI(int* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetFlag<&TENV_SCHED_TASK::canRunFromUI>(pVal, pTask);
}

int TENVSchedTaskGetCanDeleteFromUI(int* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetFlag<&TENV_SCHED_TASK::canDeleteFromUI>(pVal, pTask);
}

int TENVSchedTaskGetCanEditFromUI(int* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetFlag<&TENV_SCHED_TASK::canEditFromUI>(pVal, pTask);
}
