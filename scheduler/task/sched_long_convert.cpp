// The signed number rows: a 32-bit field to text and back.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/err.h"
#include "scheduler/task.h"

int SCHEDILongToStr(void* private_data, char* str, size_t size)
{
    // The logged conditions spell NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != private_data, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != str, -1);
    snprintf(str, size, "%ld", static_cast<long>(*static_cast<int32_t*>(private_data)));
    return 0;
}

// Never fails on the text: trailing characters are ignored, no digits give 0,
// and an out-of-range number stops at the 32-bit limit, as the appliance's
// 32-bit strtol does.
int SCHEDIStrToLong(void* private_data, const char* str)
{
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != private_data, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != str, -1);
    long v = strtol(str, nullptr, 10);
    if (v > INT32_MAX) {
        v = INT32_MAX;
    } else if (v < INT32_MIN) {
        v = INT32_MIN;
    }
    *static_cast<int32_t*>(private_data) = static_cast<int32_t>(v);
    return 0;
}
