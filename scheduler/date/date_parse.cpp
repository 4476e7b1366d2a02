#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "scheduler/date.h"

// "YYYY/M/D" to "YYYY/MM/DDD": 8 to 10 digits and slashes, the first slash at
// index 4 and the second two or three places after it.
static bool DateShapeOk(const char* s)
{
    const size_t len = strlen(s);
    if (len < 8 || len > 10 || strspn(s, "0123456789/") != len || s[4] != '/') {
        return false;
    }
    const char* second = strchr(s + 5, '/');
    return second != nullptr && (second - s == 6 || second - s == 7) && strchr(second + 1, '/') == nullptr &&
           strchr(s, '/') == s + 4;
}

int TENVSchedDateParse(const char* szDateOrg, TENV_SCHED_DATE* pDate)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szDateOrg, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != pDate, -1);
    if (!DateShapeOk(szDateOrg)) {
        TLIBC_LOG_ERR("Bad date format: [%s]", szDateOrg);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT);
        return -1;
    }
    char* end = nullptr;
    pDate->year = static_cast<uint32_t>(strtoul(szDateOrg, &end, 10));
    pDate->month = static_cast<uint32_t>(strtoul(end + 1, &end, 10));
    pDate->day = static_cast<uint32_t>(strtoul(end + 1, &end, 10));
    return 0;
}
