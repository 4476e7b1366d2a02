/*
 * Brings up one layer of pRow on szDevBelow. The layer must be supported; it is loaded when the
 * row allows a load, else created when the row allows a create, else the call fails with
 * TLIBC_ERR_PERM. Only the layer's device is added to the hash under the row's name, and it is
 * then copied to the optional buffer.
 */
#include "core/err.h"
#include "storage/err.h"
#include "storage/space.h"
#include "vspace_internal.h"
#include "vspace_stack.h"

int VSPACEILayerLoadOrCreate(const VSPACE_IMPLEMENT* pRow, const char* szDevBelow, SPACE_INFO* pSpace, void* pConfig,
                             TLIBSZHASH** ppHash, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(
        pRow != nullptr && szDevBelow != nullptr && pSpace != nullptr && ppHash != nullptr && *ppHash != nullptr, -1);
    // A row with no support function counts as unsupported.
    if (pRow->pfnSupported == nullptr || pRow->pfnSupported() == 0) {
        TLIBC_ERR_SET(TENV_ERR_VSPACE_UNSUPPORTED);
        return -1;
    }
    // The asked action is sent with the space's type and whether a configuration was given; the
    // last field is 1 only for a create. A row without pfnAllowed allows nothing.
    auto allows = [&](int action) {
        const VSPACE_ALLOW_ARGS args = {pSpace->type, pConfig != nullptr ? 1 : 0, action,
                                        action == VSPACE_ACTION_CREATE ? 1 : 0};
        return pRow->pfnAllowed != nullptr && pRow->pfnAllowed(&args) != 0;
    };
    char out[kVSpaceDevLen] = {};
    VSPACE_CREATE_ARGS args = {szDevBelow, pSpace, pConfig};
    // A load is preferred. A failed load returns -1 here; a create is tried only when a load is
    // not allowed.
    if (allows(VSPACE_ACTION_LOAD)) {
        if ((pRow->pfnLoad != nullptr ? pRow->pfnLoad(&args, out) : kVSpaceNoOperation) < 0) {
            TLIBC_LOG_ERR("Failed to load virtual space of space [%s], Try to create it.", pSpace->szPath);
            TLIBC_ERR_SET(TENV_ERR_VSPACE_STEP);
            return -1;
        }
    } else if (allows(VSPACE_ACTION_CREATE)) {
        const int created = pRow->pfnCreate != nullptr ? pRow->pfnCreate(&args, out) : kVSpaceNoOperation;
        if (created < 0) {
            TLIBC_LOG_ERR("Failed to create layer [%s] on device [%s] of space [%s], ret=%d", pRow->szName, szDevBelow,
                          pSpace->szPath, created);
            TLIBC_ERR_SET(TENV_ERR_VSPACE_STEP);
            return -1;
        }
    } else {
        TLIBC_ERR_SET(TLIBC_ERR_PERM);
        return -1;
    }
    // Unlike VSPACEILayerLoadOne, the reference and space items are not set here.
    if (TLIBCSzHashSetValue(ppHash, pRow->szName, out) < 0) {
        return -1;
    }
    vspace::CopyDev(out, szBuf, cbBuf);
    return 0;
}
