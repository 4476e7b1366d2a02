// The value-name tables of the task's state and type, and the weekday names.
#include "scheduler/task.h"

namespace qvx::sched {

const TENV_SCHED_ENUM kStateEnum[] = {{0, "disabled"}, {1, "enabled"}, {2, "NotExisted"}, {-1, nullptr}};

const TENV_SCHED_ENUM kTypeEnum[] = {{0, "once"},    {1, "daily"},  {2, "weekly"},
                                     {3, "monthly"}, {4, "yearly"}, {-1, nullptr}};

const char* const kWeekNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

}  // namespace qvx::sched
