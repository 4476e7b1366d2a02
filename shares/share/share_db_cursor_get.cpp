/*
 * Reads the share at the database cursor and unpacks it into *ppShare.
 */
#include "core/err.h"
#include "share_internal.h"

int TENVShareDBCursorGet(TENV_SHARE_DB* pDb, TENV_SHARE** ppShare)
{
    TLIBC_CHECK_ARG(nullptr != pDb && nullptr != ppShare, -1);
    void* key = nullptr;
    size_t cbKey = 0;
    void* data = nullptr;
    size_t cbData = 0;
    // Reserved sections and bookkeeping keys begin with '#': skipped.
    int rc = TLIBCBdbCursorGet(pDb->pDb, 1, &key, &cbKey, &data, &cbData);
    if (rc == 0) {
        // After each read, the cursor is set to step forward unless it is walking backwards, so
        // repeated calls go through the records in turn.
        if (pDb->pDb->cursorKind != TLIBC_BDB_CURSOR_PREV) {
            TLIBCBdbCursorSetType(pDb->pDb, TLIBC_BDB_CURSOR_NEXT);
        }
        // The result is the unpack status; the raw key and data are freed in every case.
        rc = TENVShareDBUnPack(data, cbData, ppShare);
    }
    TLIBCBdbFree(key);
    TLIBCBdbFree(data);
    return rc;
}
