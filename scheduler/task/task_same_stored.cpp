/*
 * Tells whether two tasks agree on every parameter-table field, each compared by its row's own
 * function.
 */
#include <cstddef>

#include "parm_field.h"
#include "scheduler/task.h"

namespace qvx::sched {

bool TaskSameStored(const TENV_SCHED_TASK& a, const TENV_SCHED_TASK& b)
{
    for (const TENV_SCHED_PARM* row = parm_table; row->key != nullptr; ++row) {
        // A differing next trigger time alone never makes two tasks unequal.
        if (row->field == offsetof(TENV_SCHED_TASK, nextTriggerTime)) {
            continue;
        }
        if (row->compare(ParmField(&a, *row), ParmField(&b, *row)) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace qvx::sched
