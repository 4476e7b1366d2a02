// The unsigned number rows: a 32-bit field to text and back.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/err.h"
#include "scheduler/task.h"

int SCHEDIULongToStr(void* private_data, char* str, size_t size)
{
    // The logged conditions spell NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != private_data, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != str, -1);
    snprintf(str, size, "%lu", static_cast<unsigned long>(*static_cast<uint32_t*>(private_data)));
    return 0;
}

// The value is stored even when characters follow the digits (which then
// fail). A negative number or one beyond 32 bits is refused and stores
// nothing: strtoul would wrap it into a wrong owner or date.
int SCHEDIStrToULong(void* private_data, const char* str)
{
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != private_data, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != str, -1);
    const char* p = str;
    while (isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(str, &end, 10);
    if (*p == '-' || errno == ERANGE || v > UINT32_MAX) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT);
        return -1;
    }
    *static_cast<uint32_t*>(private_data) = static_cast<uint32_t>(v);
    if (*end != '\0') {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT);
        return -1;
    }
    return 0;
}
