/*
 * Builds a bit mask of the layer types a space has in the status file, looked up by the space's
 * path, ORing in each layer whose item names a device.
 */
#include "core/err.h"
#include "qvx/raii.h"
#include "storage/space.h"
#include "vspace_internal.h"

int TENVVSpaceLayerNumGet(const SPACE_INFO* pSpace, int* pMask)
{
    TLIBC_CHECK_ARG(pSpace != nullptr && pMask != nullptr, -1);
    *pMask = 0;
    qvx::SzHash hash(1024);
    if (!hash) {
        return -1;
    }
    const VSPACE_LAYER_SELECTOR sel = {nullptr, pSpace->szPath};
    if (TENVVSpaceLayerGet(kVSpaceLayerStatusFile, &sel, hash.addr(), nullptr) != 0) {
        // No file or no line for the space is no error: the mask stays 0.
        return TLIBCErrGet() == TLIBC_ERR_NOT_FOUND ? 0 : -1;
    }
    for (const VSpaceLayerName& row : kVSpaceLayerOrder) {
        if (*vspace::ValueOf(hash.get(), row.szName) != '\0') {
            *pMask |= row.type;
        }
    }
    return 0;
}
