#include "backends_internal.h"
#include "core/err.h"
#include "core/lock.h"

namespace qvx::sched {

namespace {

constexpr int kLockSeconds = 5;
// Writes this process is inside of (the outermost counts 1).
int gDepth = 0;

}  // namespace

WriteLock::WriteLock()
{
    if (TLIBCFileLock(TLIBC_LOCK_TENVINFO | LOCK_EX | LOCK_NB, kLockSeconds) != 0) {
        TLIBC_LOG_ERR("Lock the task store failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return;
    }
    ok_ = true;
    depth_ = ++gDepth;
}

WriteLock::~WriteLock()
{
    if (!ok_) {
        return;
    }
    --gDepth;
    // The unlock's own failure is logged by it; the write's result stands.
    const int saved = TLIBCErrGet();
    const char* file = TLIBCErrGetFile();
    const int line = TLIBCErrGetLine();
    TLIBCFileUnlock(TLIBC_LOCK_TENVINFO);
    TLIBCErrSet(saved, file, line);
}

bool WriteLock::Held() { return gDepth > 0; }

}  // namespace qvx::sched
