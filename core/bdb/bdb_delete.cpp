/*
 * Deletes a key's records, mapping an absent key to TLIBC_ERR_NOT_FOUND and other library failures
 * through Fail with the current errno.
 */
#include <cerrno>

#include "bdb/bdb_internal.h"
#include "core/err.h"

int TLIBCBdbDelete(TLIBBDB* db, const void* key, int cbKey)
{
    TLIBC_CHECK_ARG(qvx::bdb::Usable(db) && nullptr != key && 0 < cbKey, -1);
    DBT k{};
    TLIBIBdbDbtSet(&k, key, static_cast<size_t>(cbKey));
    const int rc = db->pDb->del(db->pDb, &k, 0);
    if (rc == RET_SPECIAL) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), -1;
    }
    if (rc != RET_SUCCESS) {
        return QVX_BDB_FAIL(qvx::bdb::Op::Del);
    }
    return 0;
}
