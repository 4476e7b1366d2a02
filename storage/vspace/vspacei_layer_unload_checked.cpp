/*
 * Unloads the layer of pRow from szDev, but only after the row's pfnAllowed approves an unload for
 * the space's type. The hash is neither read nor changed. It returns -1 when the unload is refused
 * or fails.
 */
#include "core/err.h"
#include "storage/err.h"
#include "storage/space.h"
#include "storage/vspace.h"

int VSPACEILayerUnloadChecked(const VSPACE_IMPLEMENT* pRow, const char* szDev, SPACE_INFO* pSpace, TLIBSZHASH* pHash)
{
    TLIBC_CHECK_ARG(pRow != nullptr && szDev != nullptr && pSpace != nullptr, -1);
    (void)pHash;  // the stack as the caller holds it; unloading leaves it
    // No configuration is given, and the create flag is 0.
    const VSPACE_ALLOW_ARGS allow = {pSpace->type, 0, VSPACE_ACTION_UNLOAD, 0};
    // A row without pfnAllowed counts as a refusal.
    if (pRow->pfnAllowed == nullptr || pRow->pfnAllowed(&allow) == 0) {
        TLIBC_ERR_SET(TLIBC_ERR_PERM);
        TLIBC_LOG_ERR("Not allow to to unload [%s] on [%s] [0x%04X %s:%d]", pRow->szName, pSpace->szPath, TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    VSPACE_DELETE_ARGS args = {szDev, pSpace};
    if ((pRow->pfnUnload != nullptr ? pRow->pfnUnload(&args) : kVSpaceNoOperation) < 0) {
        TLIBC_LOG_ERR("Failed to unload [%s] of [%s]", pRow->szName, pSpace->szPath);
        TLIBC_ERR_SET(TENV_ERR_VSPACE_STEP);
        return -1;
    }
    return 0;
}
