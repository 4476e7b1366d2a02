/*
 * Keeps one integer under a fixed bookkeeping key through IntSet and IntGet, and compares it with
 * a caller's value to say whether the database must be rebuilt.
 */
#include <cstdlib>

#include "bdb/bdb_internal.h"
#include "core/err.h"

// The time of the source the database was built from; stored without its NUL.
static const char kSyncTimeKey[] = "#TENV@SYNC@TIME";
static constexpr int kSyncTimeKeyLen = sizeof(kSyncTimeKey) - 1;

int TLIBCBdbConfSyncTimeSet(TLIBBDB* db, int value)
{
    return qvx::bdb::IntSet(db, kSyncTimeKey, kSyncTimeKeyLen, value);
}

int TLIBCBdbConfSyncTimeGet(TLIBBDB* db, int** buffer)
{
    TLIBC_CHECK_ARG(nullptr != buffer, -1);
    int value = 0;
    if (qvx::bdb::IntGet(db, kSyncTimeKey, kSyncTimeKeyLen, &value) != 0) {
        return -1;
    }
    // A buffer the caller passes in is reused; otherwise one int is allocated and left for the
    // caller to free.
    if (*buffer == nullptr) {
        *buffer = static_cast<int*>(malloc(sizeof(int)));
        if (*buffer == nullptr) {
            return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
        }
    }
    **buffer = value;
    return 0;
}

int TLIBCBdbIsNeedToRebuild(TLIBBDB* db, int value)
{
    int stored = 0;
    if (qvx::bdb::IntGet(db, kSyncTimeKey, kSyncTimeKeyLen, &stored) != 0) {
        return -1;
    }
    // A missing or malformed record gives -1, not 1, so callers must handle -1 apart from
    // "rebuild".
    return stored != value ? 1 : 0;
}
