// Getters of the text fields, cut to the caller's buffer.
#include "accessor.h"
#include "scheduler/tenvschedgetter.h"

using namespace qvx::sched;

// GetText rejects a null szBuf, a zero cbBuf and a null task, in that order, each giving -1. It
// reads at most the field's size, so a field with no terminating NUL is still bounded, and
// snprintf cuts the copy to cbBuf - 1 characters plus NUL: a name of "backup" into a 4-byte buffer
// yields "bac".
int TENVSchedTaskGetName(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask)
{
    return GetText<&TENV_SCHED_TASK::name>(szBuf, cbBuf, pTask);
}

int TENVSchedTaskGetWeek(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask)
{
    return GetText<&TENV_SCHED_TASK::week>(szBuf, cbBuf, pTask);
}

int TENVSchedTaskGetEditDialog(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask)
{
    return GetText<&TENV_SCHED_TASK::editDialog>(szBuf, cbBuf, pTask);
}

int TENVSchedTaskGetEditForm(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask)
{
    return GetText<&TENV_SCHED_TASK::editForm>(szBuf, cbBuf, pTask);
}

int TENVSchedTaskGetApp(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask)
{
    return GetText<&TENV_SCHED_TASK::app>(szBuf, cbBuf, pTask);
}

int TENVSchedTaskGetAppName(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask)
{
    return GetText<&TENV_SCHED_TASK::appName>(szBuf, cbBuf, pTask);
}

int TENVSchedTaskGetAppArgs(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask)
{
    return GetText<&TENV_SCHED_TASK::appArgs>(szBuf, cbBuf, pTask);
}

int TENVSchedTaskGetAction(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask)
{
    return GetText<&TENV_SCHED_TASK::action>(szBuf, cbBuf, pTask);
}

int TENVSchedTaskGetCmd(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask)
{
    return GetText<&TENV_SCHED_TASK::cmd>(szBuf, cbBuf, pTask);
}

// On success the buffer is always terminated, even when the caller's size is smaller than the
// field; callers that need the whole text must pass at least the field's size.
int TENVSchedTaskGetNextTriggerTime(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask)
{
    return GetText<&TENV_SCHED_TASK::nextTriggerTime>(szBuf, cbBuf, pTask);
}
