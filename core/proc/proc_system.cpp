#include <cstdlib>

#include "core/proc.h"
#include "proc/proc_child.h"

int TLIBCProcSystem(const char* cmd)
{
    if (cmd == nullptr) {
        return 0;
    }
    qvx::SigchldDefault sigchld;
    return system(cmd);
}
