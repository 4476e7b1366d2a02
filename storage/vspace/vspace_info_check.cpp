/*
 * Refills a space's top and origin device names from its line in the layer status file.
 */
#include "core/err.h"
#include "qvx/raii.h"
#include "storage/space.h"
#include "vspace_internal.h"
#include "vspace_stack.h"

int TENVVSpaceInfoCheck(SPACE_INFO* pSpace)
{
    TLIBC_CHECK_ARG(pSpace != nullptr, -1);
    // Both names are emptied first, so a space with no layers ends with none.
    pSpace->szTopDev[0] = '\0';
    pSpace->szOriginDev[0] = '\0';
    qvx::SzHash hash(1024);
    if (!hash) {
        TLIBC_LOG_ERR("Failed to alloc list, [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    const VSPACE_LAYER_SELECTOR sel = {nullptr, pSpace->szPath};
    // The line is chosen by space path and its items go into the hash; a not-found error is
    // success with both names empty, and any other read failure is -1.
    if (TENVVSpaceLayerGet(kVSpaceLayerStatusFile, &sel, hash.addr(), nullptr) != 0) {
        // No line: the space has no layers.
        return TLIBCErrGet() == TLIBC_ERR_NOT_FOUND ? 0 : -1;
    }
    if (vspace::FillDevices(pSpace, hash.get()) != 0) {
        TLIBC_LOG_ERR("Failed to fill virtual space [%s]", pSpace->szPath);
        return -1;
    }
    return 0;
}
