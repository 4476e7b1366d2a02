/*
 * Logs a failed library call and maps its errno, per operation, to an error code recorded at the
 * caller's file and line.
 */
#include <cerrno>
#include <syslog.h>

#include "bdb/bdb_internal.h"
#include "core/err.h"

namespace qvx::bdb {

int Fail(Op op, int err, const char* file, int line)
{
    static const char* const kNames[] = {"get", "put", "del", "seq", "close"};
    // kNames follows the order of Op, so a new Op needs a name added here.
    const char* name = kNames[static_cast<int>(op)];
    errno = err;
    syslog(LOG_ERR, "%s:%d errno=%d/%m, db->%s failed.", file, line, err, name);

    const bool writes = op == Op::Put || op == Op::Del || op == Op::Close;
    int code = 0;
    if (err == EIO) {
        code = TLIBC_ERR_IO;
    } else if (err == EINTR) {
        code = TLIBC_ERR_INTR;
    } else if (err == ENOSPC && writes) {
        code = TLIBC_ERR_DISK_FULL;
    } else if (err == EROFS && op == Op::Close) {
        code = TLIBC_ERR_ROFS;
    } else if (op == Op::Get || op == Op::Seq) {
        code = TLIBC_ERR_DB_READ;
    } else if (op == Op::Put) {
        code = TLIBC_ERR_DB_WRITE;
    } else if (op == Op::Del) {
        code = TLIBC_ERR_DB_DELETE;
    }
    // A close that fails with an errno not listed above sets no code, leaving the previous one in
    // place.
    if (code != 0) {
        TLIBCErrSet(code, file, line);
    }
    return -1;
}

}  // namespace qvx::bdb
