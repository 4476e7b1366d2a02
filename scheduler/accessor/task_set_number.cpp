// Setters of the number fields: the value is stored as given.
#include "accessor.h"
#include "scheduler/tenvschedsetter.h"

using namespace qvx::sched;

// SetNumber stores the value with no range check. Whether an id names a back-end is settled only
// later, when DispatchByBackend finds no entry with this id and fails with a not-found code.
int TENVSchedTaskSetBackend(TENV_SCHED_TASK* pTask, int32_t value)
{
    return SetNumber<&TENV_SCHED_TASK::backend>(pTask, value);
}

// Setting -1 turns the record back into a new task, so the next TaskSave creates it instead of
// editing the stored one.
int TENVSchedTaskSetId(TENV_SCHED_TASK* pTask, int32_t value) { return SetNumber<&TENV_SCHED_TASK::id>(pTask, value); }

int TENVSchedTaskSetOwner(TENV_SCHED_TASK* pTask, uint32_t value)
{
    return SetNumber<&TENV_SCHED_TASK::owner>(pTask, value);
}

int TENVSchedTaskSetStartYear(TENV_SCHED_TASK* pTask, uint32_t value)
{
    return SetNumber<&TENV_SCHED_TASK::startYear>(pTask, value);
}

int TENVSchedTaskSetStartMonth(TENV_SCHED_TASK* pTask, uint32_t value)
{
    return SetNumber<&TENV_SCHED_TASK::startMonth>(pTask, value);
}

int TENVSchedTaskSetStartDay(TENV_SCHED_TASK* pTask, uint32_t value)
{
    return SetNumber<&TENV_SCHED_TASK::startDay>(pTask, value);
}

// Hours and minutes are not checked either: 25 or 61 is stored as given.
int TENVSchedTaskSetRunHour(TENV_SCHED_TASK* pTask, uint32_t value)
{
    return SetNumber<&TENV_SCHED_TASK::runHour>(pTask, value);
}

int TENVSchedTaskSetRunMin(TENV_SCHED_TASK* pTask, uint32_t value)
{
    return SetNumber<&TENV_SCHED_TASK::runMin>(pTask, value);
}

int TENVSchedTaskSetRepeatHour(TENV_SCHED_TASK* pTask, uint32_t value)
{
    return SetNumber<&TENV_SCHED_TASK::repeatHour>(pTask, value);
}

int TENVSchedTaskSetLastWorkHour(TENV_SCHED_TASK* pTask, uint32_t value)
{
    return SetNumber<&TENV_SCHED_TASK::lastWorkHour>(pTask, value);
}
