#include "backends_internal.h"
#include "core/err.h"

namespace qvx::sched {

namespace {

// Writes this process is inside of (the outermost counts 1).
int gDepth = 0;

}  // namespace

// The crontab's lock: the task lines are written under it.
WriteLock::WriteLock() : lock_(kCrontabLock, kCrontabLockSeconds)
{
    if (!lock_.ok()) {
        TLIBC_LOG_ERR("Lock the task store failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return;
    }
    depth_ = ++gDepth;
}

WriteLock::~WriteLock()
{
    if (lock_.ok()) {
        --gDepth;
    }
}

bool WriteLock::Held() { return gDepth > 0; }

}  // namespace qvx::sched
