/*
 * Looks up a name in an enum table ended by a null name, by exact string match. It returns the
 * value, or -1 with a not-found error, which callers cannot tell apart from an entry valued -1.
 */
#include <cstring>

#include "core/err.h"
#include "scheduler/task.h"

int TENVSchedEnumValueGet(const TENV_SCHED_ENUM* enum_list, const char* szName)
{
    TLIBC_CHECK_ARG(NULL != enum_list, -1);
    TLIBC_CHECK_ARG(NULL != szName, -1);
    for (const TENV_SCHED_ENUM* e = enum_list; e->name != nullptr; ++e) {
        if (strcmp(e->name, szName) == 0) {
            return e->value;
        }
    }
    TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND);
    return -1;
}
