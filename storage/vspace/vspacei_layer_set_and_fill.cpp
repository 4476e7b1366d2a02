/*
 * Stores the hash as the status line under szUUID, refills the space's devices from it and, when a
 * buffer is given, copies out the top device or the space's path.
 */
#include "core/err.h"
#include "storage/space.h"
#include "vspace_internal.h"
#include "vspace_stack.h"

int VSPACEILayerSetAndFill(const char* szUUID, TLIBSZHASH* pHash, SPACE_INFO* pSpace, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(szUUID != nullptr && pHash != nullptr && pSpace != nullptr, -1);
    if (TENVVSpaceLayerSet(szUUID, pHash) != 0) {
        return -1;
    }
    if (vspace::FillDevices(pSpace, pHash) != 0) {
        TLIBC_LOG_ERR("Failed to fill virtual space [%s]", pSpace->szPath);
        return -1;
    }
    // An empty top device means no layer sits on the space, so its own path is given.
    const char* top = pSpace->szTopDev[0] != '\0' ? pSpace->szTopDev : pSpace->szPath;
    // A buffer too small for the whole text fails the call.
    if (szBuf != nullptr && !vspace::CopyOut(top, szBuf, cbBuf)) {
        TLIBC_LOG_ERR("Failed to get mount path of space [%s]", pSpace->szPath);
        return -1;
    }
    return 0;
}
