#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "bdb/bdb_internal.h"
#include "core/err.h"

int TLIBCBdbClose(TLIBBDB* db)
{
    TLIBC_CHECK_ARG(nullptr != db, -1);
    int rc = 0;
    if (db->pDb != nullptr) {
        const int fd = db->pDb->fd(db->pDb);
        struct stat before {};
        const bool known = fd >= 0 && fstat(fd, &before) == 0;
        // The close writes the cached pages: a failure here means the file
        // on disk is incomplete, and a rebuilt cache must not be installed.
        if (db->pDb->close(db->pDb) != 0) {
            const int err = errno;
            // A failed write makes the library return before it closes its
            // descriptor; it never uses it again. (Single-threaded: the
            // number cannot have been reused in between.)
            struct stat after {};
            if (known && fstat(fd, &after) == 0 && after.st_dev == before.st_dev && after.st_ino == before.st_ino) {
                close(fd);
            }
            rc = qvx::bdb::Fail(qvx::bdb::Op::Close, err, __FILE_NAME__, __LINE__);
        }
    }
    free(db);
    return rc;
}
