/*
 * Looks up one key and copies its value, unscrambled, into the caller's growable buffer; an absent
 * key sets TLIBC_ERR_NOT_FOUND, and other library failures go through Fail.
 */
#include <cerrno>

#include "bdb/bdb_internal.h"
#include "core/err.h"

int TLIBCBdbGet(TLIBBDB* db, const void* key, int cbKey, void** data, size_t* cbData)
{
    TLIBC_CHECK_ARG(qvx::bdb::Usable(db) && nullptr != key && 0 < cbKey, -1);
    TLIBC_CHECK_ARG(nullptr != data && nullptr != cbData, -1);
    DBT k{};
    DBT v{};
    TLIBIBdbDbtSet(&k, key, static_cast<size_t>(cbKey));
    const int rc = db->pDb->get(db->pDb, &k, &v, 0);
    if (rc == RET_SPECIAL) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), -1;
    }
    if (rc != RET_SUCCESS) {
        return QVX_BDB_FAIL(qvx::bdb::Op::Get);
    }
    return TLIBIBdbDbtCopyOut(&v, data, cbData, true);
}
