// The scheduled task: one in-memory record per task, also the node of singly
// linked task lists; the field table that describes every stored field; the
// conversions between a task and the string hash in which the task store
// keeps it; freeing and sorting task lists.
//
// The record never reaches a file as it is: only its hash form is stored, so
// a host struct with fixed-width fields is all it needs to be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/szhash.h"

struct TENV_SCHED_TASK {
    TENV_SCHED_TASK* next;  // next task of a list, NULL ends it
    int32_t backend;        // -2 the crontab task store, -3 automatic power
    int32_t id;             // -1: new, not stored yet
    uint32_t owner;         // user id
    char name[4096];
    char nextTriggerTime[1024];  // "YYYY-MM-DD HH:MM" or "N/A"; computed, never stored
    int state;                   // 0 disabled, 1 enabled, 2 not existing
    int type;                    // 0 once, 1 daily, 2 weekly, 3 monthly, 4 yearly
    char week[8];                // Sunday..Saturday: see qvx::sched::WeekDaySelected
    uint32_t startYear;
    uint32_t startMonth;
    uint32_t startDay;
    uint32_t runHour;
    uint32_t runMin;
    uint32_t repeatHour;  // 0: once a day; n: every n hours up to lastWorkHour
    uint32_t lastWorkHour;
    char editDialog[1024];
    char editForm[1024];
    int simpleEditForm;
    int listable;
    int canEditName;
    int canEditOwner;
    int canRunAppSameTime;
    int canRunTaskSameTime;
    int canRunFromUI;
    int canDeleteFromUI;
    int canEditFromUI;
    char app[1024];
    char appName[1024];
    char appArgs[4096];
    char action[1024];
    char cmd[16384];
};

// One value-name pair; a table ends with {-1, NULL}.
struct TENV_SCHED_ENUM {
    int value;
    const char* name;
};

// One row of the field table. field is the offset of the described field in
// TENV_SCHED_TASK, so the one constant table serves every task. A number row
// has both converters; a text row has neither and a size; an enum row has
// neither and a table. compare takes pointers to the two tasks' fields.
struct TENV_SCHED_PARM {
    const char* key;
    int enabled;    // written to and read from a hash
    int mandatory;  // a hash without the key is an error
    const char* def;
    size_t field;
    size_t size;
    const TENV_SCHED_ENUM* enum_list;
    int (*ToHashStr)(void* private_data, char* str, size_t size);
    int (*fnFromHashStr)(void* private_data, const char* str);
    int (*compare)(const void* a, const void* b);
};

// The 31 rows, then an end row whose key is NULL. Row indexes appear in
// messages and key the list sort.
extern const TENV_SCHED_PARM parm_table[];
inline constexpr int kSchedParmRows = 31;

namespace qvx::sched {
// The state and type tables, and the weekday names (Sunday first, no end entry).
extern const TENV_SCHED_ENUM kStateEnum[];
extern const TENV_SCHED_ENUM kTypeEnum[];
extern const char* const kWeekNames[7];

// Whether a task's week text selects day (0 Sunday to 6 Saturday): when the
// text reaches that day and its character there is not '0'. A short text
// selects none of the days it lacks, as cron runs the task's line; every
// reader of the week (crontab line, next run, power schedule) asks here.
inline bool WeekDaySelected(const char (&week)[8], unsigned day)
{
    return day < 7 && strnlen(week, 7) > day && week[day] != '0';
}

// Calls fn(hour) for each hour of a run day at which a task runs, in order,
// while fn returns true: the run hour, then with a repeat every repeat hours
// while not past the larger of run hour and last work hour. A day ends at
// hour 23: a last work hour beyond it repeats to the day's end (stored tasks
// and callers hold such hours), and a run hour beyond it gives no hour at
// all. Every reader of the repeat window (crontab line, next run) asks here,
// so that the hours cron runs are the ones the next run shows.
template <class Fn>
void ForEachRunHour(const TENV_SCHED_TASK& t, Fn fn)
{
    const uint64_t wanted = t.lastWorkHour > t.runHour ? t.lastWorkHour : t.runHour;
    const uint64_t last = wanted < 23 ? wanted : 23;
    for (uint64_t h = t.runHour; h <= last; h += t.repeatHour) {
        if (!fn(static_cast<uint32_t>(h)) || t.repeatHour == 0) {
            return;
        }
    }
}
// Whether two loaded tasks are the same stored task: every row of the field
// table the same, the computed next trigger time aside.
bool TaskSameStored(const TENV_SCHED_TASK& a, const TENV_SCHED_TASK& b);
}  // namespace qvx::sched

// Converters and compares of the number rows; the field is a 32-bit integer.
int SCHEDILongToStr(void* private_data, char* str, size_t size);
int SCHEDIStrToLong(void* private_data, const char* str);
int SCHEDIULongToStr(void* private_data, char* str, size_t size);
int SCHEDIStrToULong(void* private_data, const char* str);
int SCHEDILongCompare(const void* a, const void* b);
int SCHEDIULongCompare(const void* a, const void* b);

int TENVSchedTaskToHash(TLIBSZHASH** ppHash, const TENV_SCHED_TASK* pTask);
int TENVSchedTaskFromHash(TENV_SCHED_TASK* pTask, const TLIBSZHASH* pHash);
const char* TENVSchedEnumNameGet(const TENV_SCHED_ENUM* enum_list, int value);
int TENVSchedEnumValueGet(const TENV_SCHED_ENUM* enum_list, const char* szName);

void TENVSchedTaskListFree(TENV_SCHED_TASK** ppList);
// direction 1: ascending; any other value: descending.
int TENVSchedTaskListSort(TENV_SCHED_TASK** pTaskList, const char* szKey, int direction);
int SCHEDITaskListSortByIndex(TENV_SCHED_TASK** pTaskList, int index, int direction);
