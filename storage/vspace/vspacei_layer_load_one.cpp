/*
 * Loads the one layer of type onto szDevBelow through its row in gVSpaceImplement. It records the
 * space's reference, its path and the new device in the hash, then copies the device out. It
 * returns -1 when a parameter is missing, the row is unknown, the load fails or a hash write
 * fails.
 */
#include "core/err.h"
#include "storage/err.h"
#include "storage/space.h"
#include "vspace_internal.h"
#include "vspace_stack.h"

int VSPACEILayerLoadOne(int type, SPACE_INFO* pSpace, const char* szDevBelow, void* pConfig, TLIBSZHASH** ppHash,
                        char* szBuf, int cbBuf)
{
    if (pSpace == nullptr || szDevBelow == nullptr || ppHash == nullptr || *ppHash == nullptr) {
        // Logs which of the four inputs was NULL before failing with TLIBC_ERR_BAD_PARAM.
        auto set = [](const void* p) { return p != nullptr ? "Not NULL" : "NULL"; };
        TLIBC_LOG_ERR("Bad Parameters, space(%s), under(%s), hash(%s), hash content(%s)", set(pSpace), set(szDevBelow),
                      set(ppHash), set(ppHash != nullptr ? *ppHash : nullptr));
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    const VSPACE_IMPLEMENT* row = vspace::RowOf(gVSpaceImplement, type);
    if (row == nullptr) {
        TLIBC_LOG_ERR("Not found implementation of %d", type);
        TLIBC_ERR_SET(TENV_ERR_VSPACE_NO_ROW);
        return -1;
    }
    char out[kVSpaceDevLen] = {};
    VSPACE_CREATE_ARGS args = {szDevBelow, pSpace, pConfig};
    // The row's load writes its new device into out, which is kVSpaceDevLen bytes and starts
    // zeroed.
    if ((row->pfnLoad != nullptr ? row->pfnLoad(&args, out) : kVSpaceNoOperation) < 0) {
        TLIBC_LOG_ERR("Failed to load [%s] on [%s]", row->szName, szDevBelow);
        TLIBC_ERR_SET(TENV_ERR_VSPACE_STEP);
        return -1;
    }
    // The reference and space items are written next to the layer's device, so the hash holds the
    // SPACE item that the device lookups fall back on.
    if (TLIBCSzHashSetValue(ppHash, kVSpaceItemReference, pSpace->szReference) < 0 ||
        TLIBCSzHashSetValue(ppHash, kVSpaceItemSpace, pSpace->szPath) < 0 ||
        TLIBCSzHashSetValue(ppHash, row->szName, out) < 0) {
        return -1;
    }
    vspace::CopyDev(out, szBuf, cbBuf);
    return 0;
}
