/*
 * Passes path, id and kind to the kernel's ACL-check call and returns its raw result.
 */
#include "core/kernel.h"

#include <unistd.h>

int TENVAclCheck(const char* path, int id, int kind)
{
    return static_cast<int>(syscall(TENV_NR_ACL_CHECK, path, static_cast<long>(id), static_cast<long>(kind)));
}
