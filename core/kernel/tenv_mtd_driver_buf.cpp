/*
 * Passes the allocate flag to the kernel's MTD buffer call and returns its raw result.
 */
#include "core/kernel.h"

#include <unistd.h>

int TENVMtdDriverBuf(int allocate) { return static_cast<int>(syscall(TENV_NR_MTD_BUF, static_cast<long>(allocate))); }
