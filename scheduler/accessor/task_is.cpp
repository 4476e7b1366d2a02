// Predicates: a new task (id -1) and the task type.
#include "accessor.h"
#include "scheduler/tenvschedgetter.h"

using namespace qvx::sched;

// Gives 1 when the id is exactly -1, the mark that TaskLoad and TaskSave use for a task not yet
// stored; any other id gives 0.
int TENVSchedTaskIsNew(int* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetValue(pVal, pTask, [](const TENV_SCHED_TASK& t) { return t.id == -1 ? 1 : 0; });
}

// The type numbers 0 to 4 are the ones the TENVSchedTaskSetType setters store; a type outside that
// range makes all five predicates give 0.
template <int Type>
static int IsType(int* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetValue(pVal, pTask, [](const TENV_SCHED_TASK& t) { return t.type == Type ? 1 : 0; });
}

int TENVSchedTaskIsOnce(int* pVal, const TENV_SCHED_TASK* pTask) { return IsType<0>(pVal, pTask); }

int TENVSchedTaskIsDaily(int* pVal, const TENV_SCHED_TASK* pTask) { return IsType<1>(pVal, pTask); }

int TENVSchedTaskIsWeekly(int* pVal, const TENV_SCHED_TASK* pTask) { return IsType<2>(pVal, pTask); }

int TENVSchedTaskIsMonthly(int* pVal, const TENV_SCHED_TASK* pTask) { return IsType<3>(pVal, pTask); }

int TENVSchedTaskIsYearly(int* pVal, const TENV_SCHED_TASK* pTask) { return IsType<4>(pVal, pTask); }
