// The field table: every stored field of a task with its key, flags, default
// and conversions, as offsets into the record so that one constant table
// serves every task.
#include <cstddef>
#include <cstring>

#include "scheduler/task.h"

using qvx::sched::kStateEnum;
using qvx::sched::kTypeEnum;

// Compare for the text rows: both pointers are the NUL-terminated fields themselves, reached
// through the row's offset.
static int TextCompare(const void* a, const void* b)
{
    int r = strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
    // Folds strcmp's result to -1, 0 or 1, e.g. a byte difference of 7 becomes 1, the same range
    // the number compares return.
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Byte offset of a member in the task record, so one row addresses the same field in any task.
#define SCHED_FIELD(member) offsetof(TENV_SCHED_TASK, member)
// Signed rows convert through the clamping strtol path and order as int32_t, e.g. text
// "9999999999" is stored as 2147483647. Their size is 0, because only text rows need a width.
#define SCHED_SIGNED(key, e, m, def, member)                                                                           \
    {                                                                                                                  \
        key, e, m, def, SCHED_FIELD(member), 0, nullptr, SCHEDILongToStr, SCHEDIStrToLong, SCHEDILongCompare           \
    }
// Unsigned rows refuse negative or above-32-bit text and order as uint32_t, so "-1" fails rather
// than becoming 4294967295.
#define SCHED_UNSIGNED(key, e, m, def, member)                                                                         \
    {                                                                                                                  \
        key, e, m, def, SCHED_FIELD(member), 0, nullptr, SCHEDIULongToStr, SCHEDIStrToULong, SCHEDIULongCompare        \
    }
// Text rows have no converters: TENVSchedTaskFromHash copies them with snprintf bounded by the
// member's size, so longer text is cut. The cmd row is the exception, since it is decoded from
// Base64 instead.
#define SCHED_TEXT(key, e, m, def, member)                                                                             \
    {                                                                                                                  \
        key, e, m, def, SCHED_FIELD(member), sizeof(TENV_SCHED_TASK::member), nullptr, nullptr, nullptr, TextCompare   \
    }
// Enum rows look the text up as a name in the given table; an unknown name leaves the field as it
// was. Values compare as signed 32-bit.
#define SCHED_ENUM(key, e, m, def, member, table)                                                                      \
    {                                                                                                                  \
        key, e, m, def, SCHED_FIELD(member), 0, table, nullptr, nullptr, SCHEDILongCompare                             \
    }

// Row indexes appear in messages and key the list sort: the order is fixed.
const TENV_SCHED_PARM parm_table[] = {
    SCHED_SIGNED("id", 1, 1, "-1", id),
    SCHED_SIGNED("backend", 0, 0, "-1", backend),
    SCHED_SIGNED("can edit owner", 1, 0, "1", canEditOwner),
    SCHED_SIGNED("can edit name", 1, 0, "1", canEditName),
    SCHED_SIGNED("listable", 1, 0, "1", listable),
    SCHED_SIGNED("can run from ui", 1, 0, "1", canRunFromUI),
    SCHED_SIGNED("can delete from ui", 1, 0, "1", canDeleteFromUI),
    SCHED_SIGNED("can edit from ui", 1, 0, "1", canEditFromUI),
    SCHED_SIGNED("can run app same time", 1, 0, "1", canRunAppSameTime),
    SCHED_SIGNED("can run task same time", 1, 0, "0", canRunTaskSameTime),
    SCHED_SIGNED("simple edit form", 1, 0, "0", simpleEditForm),
    SCHED_UNSIGNED("owner", 1, 0, "0", owner),
    SCHED_UNSIGNED("start year", 1, 0, "2012", startYear),
    SCHED_UNSIGNED("start month", 1, 0, "1", startMonth),
    SCHED_UNSIGNED("start day", 1, 0, "1", startDay),
    SCHED_UNSIGNED("run hour", 1, 1, "0", runHour),
    SCHED_UNSIGNED("run min", 1, 1, "0", runMin),
    SCHED_UNSIGNED("repeat hour", 1, 0, "0", repeatHour),
    SCHED_UNSIGNED("last work hour", 1, 0, "0", lastWorkHour),
    SCHED_TEXT("name", 1, 1, "", name),
    SCHED_TEXT("edit form", 1, 0, "", editForm),
    SCHED_TEXT("edit dialog", 1, 0, "TENV.QDS.TaskScheduler.EditDialog", editDialog),
    SCHED_TEXT("app", 1, 1, "", app),
    SCHED_TEXT("app name", 1, 1, "", appName),
    SCHED_TEXT("app args", 1, 0, "", appArgs),
    SCHED_TEXT("action", 1, 1, "", action),
    SCHED_TEXT("week", 1, 0, "1111111", week),
    SCHED_TEXT("cmd", 1, 1, "", cmd),
    SCHED_TEXT("next trigger time", 0, 0, "", nextTriggerTime),
    SCHED_ENUM("state", 1, 1, "enabled", state, kStateEnum),
    SCHED_ENUM("type", 1, 1, "daily", type, kTypeEnum),
    {nullptr, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr},
};

// Keeps the table exactly one row longer than kSchedParmRows, the extra being the null-key end
// row, so a row added or removed without updating the count fails to compile.
static_assert(sizeof parm_table / sizeof parm_table[0] == kSchedParmRows + 1);
