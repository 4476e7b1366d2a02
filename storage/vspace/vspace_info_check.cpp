#include "core/err.h"
#include "qvx/raii.h"
#include "storage/space.h"
#include "vspace_internal.h"

int TENVVSpaceInfoCheck(SPACE_INFO* pSpace)
{
    TLIBC_CHECK_ARG(pSpace != nullptr, -1);
    pSpace->szTopDev[0] = '\0';
    pSpace->szOriginDev[0] = '\0';
    qvx::SzHash hash(1024);
    if (!hash) {
        TLIBC_LOG_ERR("Failed to alloc list, [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    const VSPACE_LAYER_SELECTOR sel = {nullptr, pSpace->szPath};
    if (TENVVSpaceLayerGet(kVSpaceLayerStatusFile, &sel, hash.addr(), nullptr) != 0) {
        // No line: the space has no layers.
        return TLIBCErrGet() == TLIBC_ERR_NOT_FOUND ? 0 : -1;
    }
    const char* top = "";
    for (const VSpaceLayerName& row : kVSpaceLayerOrder) {
        const char* dev = vspace::ValueOf(hash.get(), row.szName);
        if (*dev != '\0') {
            top = dev;
        }
    }
    const char* origin = vspace::ValueOf(hash.get(), vspace::LayerByType(VSPACE_TYPE_SNAPSHOT_ORG)->szName);
    if (!vspace::CopyOut(top, pSpace->szTopDev, sizeof pSpace->szTopDev) ||
        !vspace::CopyOut(origin, pSpace->szOriginDev, sizeof pSpace->szOriginDev)) {
        pSpace->szTopDev[0] = '\0';
        pSpace->szOriginDev[0] = '\0';
        TLIBC_LOG_ERR("Failed to fill virtual space [%s]", pSpace->szPath);
        return -1;
    }
    return 0;
}
