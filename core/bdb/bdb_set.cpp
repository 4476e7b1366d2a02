/*
 * Scrambles a copy of the value into a temporary buffer, freed on every return, and writes it
 * under the key with put.
 */
#include <cerrno>
#include <cstdlib>

#include "bdb/bdb_internal.h"
#include "core/err.h"
#include "qvx/raii.h"

int TLIBCBdbSet(TLIBBDB* db, const void* key, int cbKey, const void* data, size_t cbData)
{
    TLIBC_CHECK_ARG(qvx::bdb::Usable(db) && nullptr != key && 0 < cbKey, -1);
    TLIBC_CHECK_ARG(nullptr != data && 0 < cbData, -1);

    // Sized exactly to the value (cbData is never 0 here), so the encoder has no tail to clear.
    qvx::Malloced<void> scrambled(calloc(cbData, 1));
    if (!scrambled) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    if (TLIBIBdbDbtEncode(data, cbData, scrambled.get(), cbData) != 0) {
        return -1;
    }
    DBT k{};
    DBT v{};
    TLIBIBdbDbtSet(&k, key, static_cast<size_t>(cbKey));
    TLIBIBdbDbtSet(&v, scrambled.get(), cbData);

    // Bookkeeping keys hold one record, also in a database with duplicates.
    // The library answers 1 when there was nothing to delete.
    if (static_cast<const char*>(key)[0] == '#' && db->pDb->del(db->pDb, &k, 0) == RET_ERROR) {
        // A failed delete is logged here and the put is not attempted.
        TLIBC_LOG_ERR("errno=%d/%m, db->del failed.", errno);
        return -1;
    }
    if (db->pDb->put(db->pDb, &k, &v, 0) != RET_SUCCESS) {
        return QVX_BDB_FAIL(qvx::bdb::Op::Put);
    }
    return 0;
}
