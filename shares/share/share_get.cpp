/*
 * Fetches one share record by name, with the database opened and read under the shared lock.
 */
#include "core/err.h"
#include "share_internal.h"

int TENVShareGet(const char* szName, TENV_SHARE** ppShare)
{
    TLIBC_CHECK_ARG(nullptr != szName && nullptr != ppShare, -1);
    return qvx::shares::WithShareDb([&](TENV_SHARE_DB* db) { return TENVShareDBGet(db, szName, ppShare); });
}
