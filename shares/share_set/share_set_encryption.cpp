#include <syslog.h>

#include <cstring>

#include "core/err.h"
#include "share_set_internal.h"

// The encryption changes of a rewrite: a share becoming encrypted, an
// unlocked share becoming plain, and an encrypted share's store following its
// folder. This build does not convert shares: such a rewrite is refused
// before anything changes, so the later call points have nothing to do.

namespace qvx::shares {

int ShareSetEncryptionCheck(const ShareSetCall& call)
{
    const TENV_SHARE* old = call.pOld;
    if (old == nullptr) {
        return 0;
    }
    const unsigned oldState = old->flags & TENV_SHARE_ENC_MASK;
    const unsigned newState = call.pNew->flags & TENV_SHARE_ENC_MASK;
    const bool decrypt = oldState == TENV_SHARE_ENC_UNLOCKED && (call.pNew->flags & 0xF) == 0;
    const bool encrypt = oldState == 0 && newState == TENV_SHARE_ENC_UNLOCKED;
    const bool storeMoves = oldState != 0 && strcmp(old->szPath, call.pNew->szPath) != 0;
    if (decrypt || encrypt || storeMoves) {
        TLIBC_LOG_ERR("Cannot change the encryption of share %s", old->szName);
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
    }
    return 0;
}

int ShareSetEncryptionPrepare(ShareSetCall&) { return 0; }

int ShareSetEncryptionStores(ShareSetCall&) { return 0; }

}  // namespace qvx::shares
