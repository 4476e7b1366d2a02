/*
 * Passes path and cmd to the kernel's attribute call and returns its raw result.
 */
#include "core/kernel.h"

#include <unistd.h>

int TENVAttrCmd(const char* path, int cmd)
{
    return static_cast<int>(syscall(TENV_NR_ATTR_CMD, path, static_cast<long>(cmd)));
}
