/*
 * Reads records in the order set by a cursor kind kept in the handle: TLIBCBdbCursorSetType stores
 * the kind, and each TLIBCBdbCursorGet maps it to a seq flag, reads one record, can skip keys
 * starting with '#', and copies the key raw and the value unscrambled into the caller's buffers.
 * Skipping turns a positioning kind into a stepping one, so the stored kind can change between
 * calls.
 */
#include <cerrno>

#include "bdb/bdb_internal.h"
#include "core/err.h"

int TLIBCBdbCursorSetType(TLIBBDB* db, int kind)
{
    TLIBC_CHECK_ARG(nullptr != db, -1);
    TLIBC_CHECK_ARG(TLIBC_BDB_CURSOR_KEY <= kind && kind <= TLIBC_BDB_CURSOR_PREV, -1);
    db->cursorKind = kind;
    return 0;
}

static u_int SeqFlag(int kind)
{
    switch (kind) {
    case TLIBC_BDB_CURSOR_KEY:
        return R_CURSOR;
    case TLIBC_BDB_CURSOR_FIRST:
        return R_FIRST;
    case TLIBC_BDB_CURSOR_LAST:
        return R_LAST;
    case TLIBC_BDB_CURSOR_PREV:
        return R_PREV;
    default:
        // Any kind not listed above, NEXT among them, steps forward.
        return R_NEXT;
    }
}

int TLIBCBdbCursorGet(TLIBBDB* db, int skipHashKeys, void** key, size_t* cbKey, void** data, size_t* cbData)
{
    TLIBC_CHECK_ARG(qvx::bdb::Usable(db) && nullptr != key && nullptr != cbKey, -1);
    TLIBC_CHECK_ARG(nullptr != data && nullptr != cbData, -1);
    TLIBC_CHECK_ARG(TLIBC_BDB_CURSOR_KEY <= db->cursorKind && db->cursorKind <= TLIBC_BDB_CURSOR_PREV, -1);
    DBT k{};
    DBT v{};
    if (db->cursorKind == TLIBC_BDB_CURSOR_KEY) {
        // With the KEY kind the caller's key buffer is the lookup input, so it must already hold a
        // key.
        TLIBC_CHECK_ARG(nullptr != *key && 0 < *cbKey, -1);
        TLIBIBdbDbtSet(&k, *key, *cbKey);
    }
    for (;;) {
        const int rc = db->pDb->seq(db->pDb, &k, &v, SeqFlag(db->cursorKind));
        // RET_SPECIAL means the walk ran past its last record in the current direction, reported
        // as TLIBC_ERR_DB_END.
        if (rc == RET_SPECIAL) {
            return TLIBC_ERR_SET(TLIBC_ERR_DB_END), -1;
        }
        if (rc != RET_SUCCESS) {
            return QVX_BDB_FAIL(qvx::bdb::Op::Seq);
        }
        if (skipHashKeys == 1 && k.size > 0 && static_cast<const char*>(k.data)[0] == '#') {
            // Walk on in the same direction; repeating a positioned read
            // would return this record for ever.
            if (db->cursorKind == TLIBC_BDB_CURSOR_LAST) {
                db->cursorKind = TLIBC_BDB_CURSOR_PREV;
            } else if (db->cursorKind != TLIBC_BDB_CURSOR_PREV) {
                db->cursorKind = TLIBC_BDB_CURSOR_NEXT;
            }
            continue;
        }
        if (TLIBIBdbDbtCopyOut(&k, key, cbKey, false) != 0 || TLIBIBdbDbtCopyOut(&v, data, cbData, true) != 0) {
            return -1;
        }
        return 0;
    }
}
