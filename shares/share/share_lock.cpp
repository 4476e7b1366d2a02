/*
 * Holds "lock_smb" shared for readers and runs a callback on the opened share database. Because
 * the lock is declared before the open, the database is closed before the destructor releases the
 * lock.
 */
#include "core/err.h"
#include "core/lock.h"
#include "share_internal.h"

namespace qvx::shares {

namespace {

constexpr int kLockTimeoutSec = 5;

}  // namespace

ShareReadLock::ShareReadLock()
{
    // A non-blocking shared request, with a 5-second limit handed to TLIBCFileLock.
    ok_ = TLIBCFileLock(TLIBC_LOCK_SMB | LOCK_SH | LOCK_NB, kLockTimeoutSec) == 0;
    if (!ok_) {
        TLIBC_ERR_SET(TLIBC_ERR_LOCK);
    }
}

ShareReadLock::~ShareReadLock()
{
    // Only a lock that was taken is released.
    if (ok_ && TLIBCFileUnlock(TLIBC_LOCK_SMB) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_UNLOCK);
    }
}

int WithShareDb(const std::function<int(TENV_SHARE_DB*)>& fn)
{
    ShareReadLock lock;
    if (!lock.ok()) {
        return -1;
    }
    TENV_SHARE_DB* db = TENVShareDBOpen();
    if (db == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    const int rc = fn(db);
    TENVShareDBClose(db);
    return rc;
}

}  // namespace qvx::shares
