// Setters of the task type, one per type value.
#include "accessor.h"
#include "scheduler/tenvschedsetter.h"

using namespace qvx::sched;

// Each setter stores a fixed number, from 0 for once up to 4 for yearly, the same numbers the
// TENVSchedTaskIs predicates compare against; a null pTask gives -1.
int TENVSchedTaskSetTypeOnce(TENV_SCHED_TASK* pTask) { return SetNumber<&TENV_SCHED_TASK::type>(pTask, 0); }

int TENVSchedTaskSetTypeDaily(TENV_SCHED_TASK* pTask) { return SetNumber<&TENV_SCHED_TASK::type>(pTask, 1); }

int TENVSchedTaskSetTypeWeekly(TENV_SCHED_TASK* pTask) { return SetNumber<&TENV_SCHED_TASK::type>(pTask, 2); }

int TENVSchedTaskSetTypeMonthly(TENV_SCHED_TASK* pTask) { return SetNumber<&TENV_SCHED_TASK::type>(pTask, 3); }

int TENVSchedTaskSetTypeYearly(TENV_SCHED_TASK* pTask) { return SetNumber<&TENV_SCHED_TASK::type>(pTask, 4); }
