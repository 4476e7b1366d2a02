// Getters of the number fields.
#include "accessor.h"
#include "scheduler/tenvschedgetter.h"

using namespace qvx::sched;

// GetNumber checks pVal, then pTask, and on success copies the field into *pVal with the plain
// conversion from the field's type to the pointer's type; unlike the flag getters, it does no
// range check or folding.
int TENVSchedTaskGetBackend(int32_t* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetNumber<&TENV_SCHED_TASK::backend>(pVal, pTask);
}

// An id of -1 marks a task that is not stored yet: TaskSave creates such a task and edits any
// other.
int TENVSchedTaskGetId(int32_t* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetNumber<&TENV_SCHED_TASK::id>(pVal, pTask);
}

int TENVSchedTaskGetOwner(uint32_t* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetNumber<&TENV_SCHED_TASK::owner>(pVal, pTask);
}

// The date and time fields come back exactly as their setters stored them, so a run hour of 25 set
// earlier reads 25.
int TENVSchedTaskGetStartYear(uint32_t* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetNumber<&TENV_SCHED_TASK::startYear>(pVal, pTask);
}

int TENVSchedTaskGetStartMonth(uint32_t* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetNumber<&TENV_SCHED_TASK::startMonth>(pVal, pTask);
}

int TENVSchedTaskGetStartDay(uint32_t* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetNumber<&TENV_SCHED_TASK::startDay>(pVal, pTask);
}

int TENVSchedTaskGetRunHour(uint32_t* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetNumber<&TENV_SCHED_TASK::runHour>(pVal, pTask);
}

int TENVSchedTaskGetRunMin(uint32_t* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetNumber<&TENV_SCHED_TASK::runMin>(pVal, pTask);
}

int TENVSchedTaskGetRepeatHour(uint32_t* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetNumber<&TENV_SCHED_TASK::repeatHour>(pVal, pTask);
}

int TENVSchedTaskGetLastWorkHour(uint32_t* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetNumber<&TENV_SCHED_TASK::lastWorkHour>(pVal, pTask);
}
