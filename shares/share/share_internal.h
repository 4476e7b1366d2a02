// What the share functions share: the database engine's description of the
// share cache, the key of a name, the reader's hold on "lock_smb", and the
// record-from-keys step with the account caches opened once by its caller.
//
// Files: share_db_open.cpp (the cache as a set of one file for the engine
// of the account caches), share_lock.cpp (the shared lock), the public
// functions each in a file of their own; none calls back into a caller.
#pragma once

#include <functional>
#include <string>

#include "../users/users_internal.h"
#include "shares/share.h"

namespace qvx::shares {

extern const DbSetSpec kShareDbSet;

// The key buffer of a share name (upper-cased, with its NUL).
constexpr int kShareKeySize = 492;

// The upper-cased name into key; its length with the NUL, or -1 (logged).
int ShareKey(const char* name, char (&key)[kShareKeySize]);

// The smb.conf section of a share name as a fixed buffer (495 bytes).
constexpr int kSectionNameSize = 495;

// Holds "lock_smb" shared for a reader of the share database: ok() false
// with 0x0400 when it cannot be taken; the release on destruction sets
// 0x0500 on failure and marks failed().
class ShareReadLock {
public:
    ShareReadLock();
    ~ShareReadLock();
    ShareReadLock(const ShareReadLock&) = delete;
    ShareReadLock& operator=(const ShareReadLock&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// Runs fn on the live share database under "lock_smb" held shared (0x0400
// when the lock cannot be taken, 0x0900 when the database cannot be
// opened); fn's result, or -1.
int WithShareDb(const std::function<int(TENV_SHARE_DB*)>& fn);

// ShareAllocFromConf with the account caches already open.
TENV_SHARE* ShareAllocFromConfWith(const char* szSection, const TLIBSZHASH* pHash, TENV_GROUP_DB* pGroupDb,
                                   TENV_USER_DB* pUserDb);

}  // namespace qvx::shares
