/*
 * Unloads the layer of type from szDev through its row in gVSpaceImplement. It drops that layer's
 * key from the hash and copies the device it sat on, found through the row's index, to the
 * optional buffer.
 */
#include "core/err.h"
#include "storage/err.h"
#include "storage/space.h"
#include "vspace_stack.h"

int VSPACEILayerUnloadOne(int type, const char* szDev, SPACE_INFO* pSpace, TLIBSZHASH** ppHash, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(szDev != nullptr && pSpace != nullptr && ppHash != nullptr && *ppHash != nullptr, -1);
    int index = 0;
    const VSPACE_IMPLEMENT* row = vspace::RowOf(gVSpaceImplement, type, &index);
    if (row == nullptr) {
        TLIBC_LOG_ERR("Not found implementation of %d", type);
        TLIBC_ERR_SET(TENV_ERR_VSPACE_NO_ROW);
        return -1;
    }
    VSPACE_DELETE_ARGS args = {szDev, pSpace};
    if ((row->pfnUnload != nullptr ? row->pfnUnload(&args) : kVSpaceNoOperation) < 0) {
        TLIBC_LOG_ERR("Failed to unload [%s] of [%s]", row->szName, pSpace->szPath);
        TLIBC_ERR_SET(TENV_ERR_VSPACE_STEP);
        return -1;
    }
    // The removal happens only after a successful unload, so on failure the hash still names the
    // layer.
    TLIBCSzHashRemoveKey(*ppHash, row->szName);
    vspace::CopyDev(vspace::DeviceBelow(gVSpaceImplement, index, *ppHash, pSpace), szBuf, cbBuf);
    return 0;
}
