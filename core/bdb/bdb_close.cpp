#include <cerrno>
#include <cstdlib>

#include "bdb/bdb_internal.h"
#include "core/err.h"

int TLIBCBdbClose(TLIBBDB* db)
{
    TLIBC_CHECK_ARG(nullptr != db, -1);
    int rc = 0;
    if (db->pDb != nullptr) {
        // The close writes the cached pages: a failure here means the file
        // on disk is incomplete, and a rebuilt cache must not be installed.
        if (db->pDb->close(db->pDb) != 0) {
            rc = TLIBI_BDB_FAIL(TLIBIBdbOp::Close);
        }
    }
    free(db);
    return rc;
}
