/*
 * Scoped holder of table locks: taken in the constructor and released in the destructor only when
 * the take succeeded.
 */
#include "core/err.h"
#include "core/lock.h"
#include "qvx/file_lock.h"

namespace qvx {

FileLockHold::FileLockHold(int request, int timeoutSec)
    : bits_(request & ~static_cast<int>(TLIBC_LOCK_OP_MASK)), ok_(TLIBCFileLock(request, timeoutSec) == 0)
{}

FileLockHold::~FileLockHold()
{
    if (!ok_) {
        return;
    }
    // The unlock may set its own error, so the caller's error and its place are put back
    // afterwards.
    const int saved = TLIBCErrGet();
    const char* file = TLIBCErrGetFile();
    const int line = TLIBCErrGetLine();
    TLIBCFileUnlock(bits_);
    TLIBCErrSet(saved, file, line);
}

}  // namespace qvx
