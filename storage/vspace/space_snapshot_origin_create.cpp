/*
 * Adds a snapshot-origin layer to one space through the generic layer create; on failure it logs
 * the space reference with the error code, file and line, and returns -1.
 */
#include "core/err.h"
#include "storage/space.h"
#include "storage/vspace.h"

int TENVSpaceSnapshotOriginCreate(SPACE_INFO* pSpace)
{
    TLIBC_CHECK_ARG(pSpace != nullptr, -1);
    if (TENVVSpaceCreate(pSpace, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, nullptr, 0) != 0) {
        TLIBC_LOG_ERR("failed to create snapshot-origin on [%s] [0x%04X %s:%d]", pSpace->szReference, TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}
