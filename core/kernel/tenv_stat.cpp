// The kernel's extended stat calls: the kernel fills the caller's 128-byte
// record in the appliance's own layout, so it is handed over as it is.
#include "core/kernel.h"

#include <unistd.h>

int TENVStat(const char* path, int flags, TENVSTAT* st)
{
    return static_cast<int>(syscall(TENV_NR_STAT, path, static_cast<long>(flags), st->bytes));
}

int TENVLStat(const char* path, int flags, TENVSTAT* st)
{
    return static_cast<int>(syscall(TENV_NR_LSTAT, path, static_cast<long>(flags), st->bytes));
}

int TENVFStat(int fd, int flags, TENVSTAT* st)
{
    return static_cast<int>(syscall(TENV_NR_FSTAT, static_cast<long>(fd), static_cast<long>(flags), st->bytes));
}
