#include <cstdlib>

#include "core/err.h"
#include "storage/space.h"
#include "storage/vspace_layer.h"
#include "storage_log.h"

// The space's line in *ppHash, or SPACE and REFERENCE alone when it has none.
static int ReadLayers(const SPACE_INFO* pSpace, TLIBSZHASH** ppHash)
{
    if (*ppHash != nullptr) {
        TLIBCSzHashRemoveAll(*ppHash);
    } else if ((*ppHash = TLIBCSzHashAlloc(1024)) == nullptr) {
        TLIBC_LOG_ERR("Failed to alloc list, [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    const VSPACE_LAYER_SELECTOR sel = {nullptr, pSpace->szPath};
    if (TENVVSpaceLayerGet(kVSpaceLayerStatusFile, &sel, ppHash, nullptr) == 0) {
        return 0;
    }
    if (TLIBCErrGet() == TLIBC_ERR_NOT_FOUND) {
        return TENVVSpaceLayerInit(pSpace, ppHash);
    }
    TLIBC_LOG_ERR("Failed to get vspace mapping list, [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                  TLIBCErrGetLine());
    return -1;
}

int TENVVSpaceCommonInputGet(const SPACE_INFO* pSpace, char** ppUUID, TLIBSZHASH** ppHash)
{
    TLIBC_CHECK_ARG(pSpace != nullptr, -1);
    if (ppHash != nullptr && ReadLayers(pSpace, ppHash) != 0) {
        TLIBCSzHashFree(*ppHash);
        *ppHash = nullptr;
        return -1;
    }
    if (ppUUID != nullptr && (*ppUUID = TENVSpaceUUIDGet(pSpace)) == nullptr) {
        TENV_LOG_DEBUG("Failed to get uuid of space [%s]", pSpace->szPath);
        if (ppHash != nullptr) {
            TLIBCSzHashFree(*ppHash);
            *ppHash = nullptr;
        }
        return -1;
    }
    return 0;
}

void TENVVSpaceCommonInputFree(char* szUUID, TLIBSZHASH* pHash)
{
    free(szUUID);
    TLIBCSzHashFree(pHash);
}
