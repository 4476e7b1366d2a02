/*
 * Unloads each layer that has a device in the hash, from the last row down to row 0. It stops at
 * the first failure. *pMask gets the type bits of the layers already unloaded, on failure too. On
 * success the base device goes to the buffer.
 */
#include "core/err.h"
#include "storage/err.h"
#include "storage/space.h"
#include "vspace_internal.h"
#include "vspace_stack.h"

int VSPACEILayersUnloadAll(SPACE_INFO* pSpace, TLIBSZHASH** ppHash, char* szBuf, int cbBuf, int* pMask)
{
    TLIBC_CHECK_ARG(pSpace != nullptr && ppHash != nullptr && *ppHash != nullptr, -1);
    int unloaded = 0;
    int ret = 0;
    // The layers are unloaded from the last row down, so each one leaves before the one it sits
    // on.
    for (int i = vspace::RowCount(gVSpaceImplement) - 1; i >= 0; i--) {
        const VSPACE_IMPLEMENT& row = gVSpaceImplement[i];
        const char* dev = vspace::ValueOf(*ppHash, row.szName);
        if (*dev == '\0') {
            continue;
        }
        VSPACE_DELETE_ARGS args = {dev, pSpace};
        if ((row.pfnUnload != nullptr ? row.pfnUnload(&args) : kVSpaceNoOperation) < 0) {
            TLIBC_LOG_ERR("Failed to unload layer [%s] of flashcache on [%s] of space [%s]", row.szName, dev,
                          pSpace->szPath);
            TLIBC_ERR_SET(TENV_ERR_VSPACE_STEP);
            ret = -1;
            break;
        }
        unloaded |= row.type;
    }
    if (pMask != nullptr) {
        *pMask = unloaded;
    }
    if (ret == 0) {
        // The keys stay in the hash, but index 0 has no layer below it, so this gives the SPACE
        // item or the space's path.
        vspace::CopyDev(vspace::DeviceBelow(gVSpaceImplement, 0, *ppHash, pSpace), szBuf, cbBuf);
    }
    return ret;
}
