#include "core/err.h"
#include "share_internal.h"

int TENVShareGet(const char* szName, TENV_SHARE** ppShare)
{
    TLIBC_CHECK_ARG(nullptr != szName && nullptr != ppShare, -1);
    qvx::shares::ShareReadLock lock;
    if (!lock.ok()) {
        return -1;
    }
    TENV_SHARE_DB* db = TENVShareDBOpen();
    if (db == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    const int rc = TENVShareDBGet(db, szName, ppShare);
    TENVShareDBClose(db);
    return rc;
}
