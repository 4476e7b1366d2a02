/*
 * Empties the caller's hash and refills it with only the space's reference and path items, the
 * start of a new layer line; -1 if either insert fails.
 */
#include "core/err.h"
#include "storage/space.h"
#include "storage/vspace_layer.h"

int TENVVSpaceLayerInit(const SPACE_INFO* pSpace, TLIBSZHASH** ppHash)
{
    TLIBC_CHECK_ARG(pSpace != nullptr && ppHash != nullptr && *ppHash != nullptr, -1);
    TLIBCSzHashRemoveAll(*ppHash);
    if (TLIBCSzHashSetValue(ppHash, kVSpaceItemReference, pSpace->szReference) < 0 ||
        TLIBCSzHashSetValue(ppHash, kVSpaceItemSpace, pSpace->szPath) < 0) {
        return -1;
    }
    return 0;
}
