#include <algorithm>
#include <csignal>
#include <unistd.h>

#include "core/err.h"
#include "core/proc.h"
#include "proc/proc_child.h"
#include "qvx/proc_name.h"

static constexpr int kMaxPids = 256;

// pid 0 or -1 would hit whole process groups; init and the caller are never
// the daemon a name stands for, whatever their command lines hold. The
// listing is only a hint: a pid is signalled when its process, now, is
// root's and holds the name in its command line (a line of ps forged or
// cut, or a pid taken again since, names another process).
static bool MaySignal(int pid, const char* name)
{
    qvx::ProcSelf self;
    return pid > 1 && pid != getpid() && qvx::ProcReadSelf(pid, &self) && self.root && qvx::ProcShowsName(self, name);
}

int TLIBCProcKill(const char* name, int force)
{
    if (name == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    int pids[kMaxPids];
    int found = TLIBCPs(name, pids, kMaxPids);
    if (found < 0) {
        return -1;
    }
    found = std::min(found, kMaxPids);
    for (int i = 0; i < found; ++i) {
        if (MaySignal(pids[i], name)) {
            kill(pids[i], force ? SIGKILL : SIGTERM);
        }
    }
    if (!force) {
        usleep(100000);
    }
    int left = TLIBCPs(name, pids, kMaxPids);
    if (left < 0) {
        return -1;
    }
    for (int i = 0; i < std::min(left, kMaxPids); ++i) {
        if (MaySignal(pids[i], name)) {
            kill(pids[i], SIGKILL);
        }
    }
    return found;
}
