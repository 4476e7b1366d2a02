#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "qvx/le.h"
#include "qvx/raii.h"
#include "share_internal.h"

int TENVShareDBSet(TENV_SHARE_DB* pDb, const char* szOldName, const TENV_SHARE* pShare)
{
    TLIBC_CHECK_ARG(nullptr != pDb && nullptr != pShare && nullptr != pShare->szName, -1);
    char key[qvx::shares::kShareKeySize];
    char oldKey[qvx::shares::kShareKeySize] = "";
    if (szOldName != nullptr) {
        const int cbOld = qvx::shares::ShareKey(szOldName, oldKey);
        if (cbOld < 0) {
            return -1;
        }
        if (TLIBCBdbDelete(pDb->pDb, oldKey, cbOld) != 0 && TLIBCErrGet() != TLIBC_ERR_NOT_FOUND) {
            return -1;
        }
    }
    const int cbKey = qvx::shares::ShareKey(pShare->szName, key);
    if (cbKey < 0) {
        return -1;
    }
    if (szOldName == nullptr && TENVShareDBCheckExists(pDb, key, cbKey, nullptr, 0) == 1) {
        return TLIBC_ERR_SET(TENV_ERR_SHARE_EXISTS), -1;
    }
    // A fresh copy: every check of the allocator applies, and the stored
    // value carries no spare capacity.
    qvx::Malloced<TENV_SHARE> copy(TENVShareAlloc(pShare));
    if (!copy) {
        return -1;
    }
    qvx::Malloced<void> packed(TENVShareDBPack(copy.get()));
    if (!packed) {
        return -1;
    }
    const size_t cb = qvx::le::Get32(static_cast<const unsigned char*>(packed.get()) + 44);
    if (TLIBCBdbSet(pDb->pDb, key, cbKey, packed.get(), cb) != 0) {
        return -1;
    }
    // A rename took the old name's section out of smb.conf: the dump may
    // leave it out.
    if (oldKey[0] != '\0' && strcmp(oldKey, key) != 0) {
        qvx::shares::NoteKeyTakenOut(pDb, oldKey);
    }
    return 0;
}
