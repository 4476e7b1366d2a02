#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "scheduler/date.h"

// "H:M" to "HH:MM": 3 to 5 digits and one colon, at index 1 or 2.
static bool TimeShapeOk(const char* s)
{
    const size_t len = strlen(s);
    const char* colon = strchr(s, ':');
    return len >= 3 && len <= 5 && strspn(s, "0123456789:") == len && colon != nullptr &&
           (colon - s == 1 || colon - s == 2) && strchr(colon + 1, ':') == nullptr;
}

int TENVSchedTimeParse(const char* szTimeOrg, TENV_SCHED_DATE* pDate)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szTimeOrg, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != pDate, -1);
    if (!TimeShapeOk(szTimeOrg)) {
        TLIBC_LOG_ERR("Bad time format: [%s]", szTimeOrg);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT);
        return -1;
    }
    char* end = nullptr;
    pDate->hour = static_cast<uint32_t>(strtoul(szTimeOrg, &end, 10));
    pDate->min = static_cast<uint32_t>(strtoul(end + 1, &end, 10));
    return 0;
}
