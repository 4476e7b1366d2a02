/*
 * Removes one space's snapshot-origin layer through the generic layer delete; on failure it logs
 * the reference and the error location, and returns -1.
 */
#include "core/err.h"
#include "storage/space.h"
#include "storage/vspace.h"

int TENVSpaceSnapshotOriginDelete(SPACE_INFO* pSpace)
{
    TLIBC_CHECK_ARG(pSpace != nullptr, -1);
    if (TENVVSpaceDelete(pSpace, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, 0) != 0) {
        TLIBC_LOG_ERR("failed to delete snapshot_origin on [%s] [0x%04X %s:%d]", pSpace->szReference, TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}
