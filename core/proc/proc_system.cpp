/*
 * Returns the system-style status of RunLikeSystem, or 0 for null.
 */
#include "core/proc.h"
#include "qvx/run.h"

int TLIBCProcSystem(const char* cmd)
{
    if (cmd == nullptr) {
        return 0;
    }
    return qvx::RunLikeSystem(cmd).SystemStatus();
}
