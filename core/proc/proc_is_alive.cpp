/*
 * Gives 1 when TLIBCPs finds a process of that name, and 0 when it finds none or fails.
 */
#include "core/err.h"
#include "core/proc.h"

int TLIBCProcIsAlive(const char* name)
{
    if (name == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return 0;
    }
    int pids[256];
    return TLIBCPs(name, pids, 256) > 0 ? 1 : 0;
}
