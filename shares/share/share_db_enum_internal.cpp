/*
 * Pushes the name of each share that the filter accepts onto *ppList, returning the count, or -1
 * on failure.
 */
#include <cerrno>

#include "core/err.h"
#include "share_internal.h"

int TENVShareDBEnumInternal(TENV_SHARE_DB* pDb, TLIBSZLIST** ppList, const TENV_SHARE_ENUM_OPS* pOps, void* startArg,
                            int type)
{
    TLIBC_CHECK_ARG(nullptr != pDb && nullptr != ppList && nullptr != *ppList, -1);
    // start and finish must either both be set or both be null, so that each successful start is
    // matched by a finish.
    TLIBC_CHECK_ARG(nullptr != pOps && nullptr != pOps->filter && (pOps->start == nullptr) == (pOps->finish == nullptr),
                    -1);
    if (pOps->start != nullptr && pOps->start(startArg) != 0) {
        return -1;
    }
    int count = 0;
    TENV_SHARE* share = nullptr;
    TLIBCBdbCursorSetType(pDb->pDb, TLIBC_BDB_CURSOR_FIRST);
    while (TENVShareDBCursorGet(pDb, &share) == 0) {
        // A nonzero result from the filter skips that share.
        if (pOps->filter(share, type) != 0) {
            continue;
        }
        if (TLIBCSzListPush(ppList, share->szName) < 0) {
            TLIBC_LOG_ERR("TLIBCSzListPush error. errno=%d/%m", errno);
            count = -1;
            break;
        }
        count++;
    }
    // The loop stops on any cursor failure; only TLIBC_ERR_DB_END counts as a complete walk.
    if (count >= 0 && TLIBCErrGet() != TLIBC_ERR_DB_END) {
        count = -1;
    }
    TENVShareFree(share);
    // finish runs even after a failed walk; if finish itself fails, a count that was still valid
    // becomes -1.
    if (pOps->finish != nullptr && pOps->finish() != 0 && count >= 0) {
        count = -1;
    }
    return count;
}
