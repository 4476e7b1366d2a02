/*
 * Finds a share whose folder covers a given path by scanning the database from its first record;
 * only the path attribute is accepted. The public form wraps the database form in the shared lock.
 */
#include "core/err.h"
#include "qvx/path_guard.h"
#include "share_internal.h"

int TENVShareDBGetByAttrStr(TENV_SHARE_DB* pDb, const char* szValue, int attr, TENV_SHARE** ppShare)
{
    TLIBC_CHECK_ARG(nullptr != pDb && nullptr != szValue && nullptr != ppShare, -1);
    TLIBC_CHECK_ARG(TENV_SHARE_ATTR_PATH == attr, -1);
    // The cursor is reset so each call scans from the first record.
    TLIBCBdbCursorSetType(pDb->pDb, TLIBC_BDB_CURSOR_FIRST);
    // The first share in key order whose folder holds the path, not the
    // deepest one.
    while (TENVShareDBCursorGet(pDb, ppShare) == 0) {
        if (qvx::Covers((*ppShare)->szPath, szValue)) {
            return 0;
        }
    }
    // Only a clean end of the scan becomes NO_SHARE; any other cursor error keeps its own code.
    if (TLIBCErrGet() == TLIBC_ERR_DB_END) {
        TLIBC_ERR_SET(TENV_ERR_NO_SHARE);
    }
    return -1;
}

int TENVShareGetByAttrStr(const char* szValue, int attr, TENV_SHARE** ppShare)
{
    TLIBC_CHECK_ARG(nullptr != szValue && nullptr != ppShare, -1);
    TLIBC_CHECK_ARG(TENV_SHARE_ATTR_PATH == attr, -1);
    return qvx::shares::WithShareDb(
        [&](TENV_SHARE_DB* db) { return TENVShareDBGetByAttrStr(db, szValue, attr, ppShare); });
}
