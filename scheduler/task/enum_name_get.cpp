#include "core/err.h"
#include "scheduler/task.h"

const char* TENVSchedEnumNameGet(const TENV_SCHED_ENUM* enum_list, int value)
{
    TLIBC_CHECK_ARG(NULL != enum_list, nullptr);
    // The end entry {-1, NULL} is never a match, also for the value -1.
    for (const TENV_SCHED_ENUM* e = enum_list; e->name != nullptr; ++e) {
        if (e->value == value) {
            return e->name;
        }
    }
    TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND);
    return nullptr;
}
