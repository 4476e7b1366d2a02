// Binding a row of the field table to one task.
#pragma once

#include <cstddef>

#include "scheduler/task.h"

namespace qvx::sched {

inline void* ParmField(TENV_SCHED_TASK* pTask, const TENV_SCHED_PARM& row)
{
    return reinterpret_cast<char*>(pTask) + row.field;
}

inline const void* ParmField(const TENV_SCHED_TASK* pTask, const TENV_SCHED_PARM& row)
{
    return reinterpret_cast<const char*>(pTask) + row.field;
}

// The command is kept in the hash as Base64: it may hold newlines and any
// byte a shell line can carry.
inline bool ParmIsCmd(const TENV_SCHED_PARM& row) { return row.field == offsetof(TENV_SCHED_TASK, cmd); }

}  // namespace qvx::sched
