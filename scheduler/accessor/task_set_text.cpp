// Setters of the text fields, cut to the field width.
#include "accessor.h"
#include "scheduler/tenvschedsetter.h"

using namespace qvx::sched;

// SetText checks szVal before pTask, and either being null gives -1 with the field untouched.
// snprintf with the field's own size cuts longer text and always terminates it: in a field of N
// bytes, a longer value keeps its first N - 1 characters.
int TENVSchedTaskSetName(TENV_SCHED_TASK* pTask, const char* szVal)
{
    return SetText<&TENV_SCHED_TASK::name>(pTask, szVal);
}

int TENVSchedTaskSetWeek(TENV_SCHED_TASK* pTask, const char* szVal)
{
    return SetText<&TENV_SCHED_TASK::week>(pTask, szVal);
}

int TENVSchedTaskSetEditDialog(TENV_SCHED_TASK* pTask, const char* szVal)
{
    return SetText<&TENV_SCHED_TASK::editDialog>(pTask, szVal);
}

int TENVSchedTaskSetEditForm(TENV_SCHED_TASK* pTask, const char* szVal)
{
    return SetText<&TENV_SCHED_TASK::editForm>(pTask, szVal);
}

int TENVSchedTaskSetApp(TENV_SCHED_TASK* pTask, const char* szVal)
{
    return SetText<&TENV_SCHED_TASK::app>(pTask, szVal);
}

int TENVSchedTaskSetAppName(TENV_SCHED_TASK* pTask, const char* szVal)
{
    return SetText<&TENV_SCHED_TASK::appName>(pTask, szVal);
}

int TENVSchedTaskSetAppArgs(TENV_SCHED_TASK* pTask, const char* szVal)
{
    return SetText<&TENV_SCHED_TASK::appArgs>(pTask, szVal);
}

int TENVSchedTaskSetAction(TENV_SCHED_TASK* pTask, const char* szVal)
{
    return SetText<&TENV_SCHED_TASK::action>(pTask, szVal);
}

// An empty string clears the field to a lone NUL, unlike a null pointer, which is refused.
int TENVSchedTaskSetCmd(TENV_SCHED_TASK* pTask, const char* szVal)
{
    return SetText<&TENV_SCHED_TASK::cmd>(pTask, szVal);
}
