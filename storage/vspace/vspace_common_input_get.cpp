#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "storage/space.h"
#include "storage/vspace_layer.h"
#include "dev_ident.h"
#include "storage_log.h"
#include "vspace_internal.h"

// The space's line in *ppHash, or SPACE and REFERENCE alone when it has none.
// The line is found by the space's path; with the space's UUID known, a line
// under another key is another space's (md numbers move, and a line left by
// the space that had this number before names its layers): the space's own
// line is the one under its UUID, if any.
static int ReadLayers(const SPACE_INFO* pSpace, const char* szUUID, TLIBSZHASH** ppHash)
{
    if (*ppHash != nullptr) {
        TLIBCSzHashRemoveAll(*ppHash);
    } else if ((*ppHash = TLIBCSzHashAlloc(1024)) == nullptr) {
        TLIBC_LOG_ERR("Failed to alloc list, [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    const VSPACE_LAYER_SELECTOR sel = {nullptr, pSpace->szPath};
    if (TENVVSpaceLayerGet(kVSpaceLayerStatusFile, &sel, ppHash, nullptr) == 0) {
        const char* key = TLIBCSzHashGetValue(*ppHash, kVSpaceItemUUID);
        if (szUUID == nullptr || szUUID[0] == '\0' || key == nullptr || storage_ident::SameId(key, szUUID)) {
            return 0;
        }
        TLIBC_LOG_ERR("layers of %s under %s are not the space's (its UUID is %s): left as they are", pSpace->szPath,
                      key, szUUID);
        TLIBCSzHashRemoveAll(*ppHash);
        const VSPACE_LAYER_SELECTOR own = {szUUID, nullptr};
        if (TENVVSpaceLayerGet(kVSpaceLayerStatusFile, &own, ppHash, nullptr) == 0 &&
            strcmp(vspace::ValueOf(*ppHash, kVSpaceItemSpace), pSpace->szPath) == 0) {
            return 0;
        }
        TLIBCSzHashRemoveAll(*ppHash);
        return TENVVSpaceLayerInit(pSpace, ppHash);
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
    // The UUID first: the line is the space's only under it.
    if (ppUUID != nullptr && (*ppUUID = TENVSpaceUUIDGet(pSpace)) == nullptr) {
        TENV_LOG_DEBUG("Failed to get uuid of space [%s]", pSpace->szPath);
        if (ppHash != nullptr) {
            TLIBCSzHashFree(*ppHash);
            *ppHash = nullptr;
        }
        return -1;
    }
    if (ppHash != nullptr && ReadLayers(pSpace, ppUUID != nullptr ? *ppUUID : nullptr, ppHash) != 0) {
        TLIBCSzHashFree(*ppHash);
        *ppHash = nullptr;
        if (ppUUID != nullptr) {
            free(*ppUUID);
            *ppUUID = nullptr;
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
