/*
 * Brackets a change to one layer of a space. Prepare gathers the space's UUID and layer hash,
 * checks the table allows the action, and unloads every layer above the type. The caller then does
 * its own step and calls Finish, which loads those layers back over the new device, refreshes the
 * space's device fields and frees what Prepare gathered. Finish belongs only after a Prepare that
 * returned true.
 */
#include "core/err.h"
#include "qvx/vspace_tables.h"
#include "storage/err.h"
#include "vspace_stack.h"

namespace vspace {

bool CommonInput(SPACE_INFO* pSpace, char** ppUUID, TLIBSZHASH** ppHash)
{
    *ppUUID = nullptr;
    *ppHash = nullptr;
    if (TENVVSpaceCommonInputGet(pSpace, ppUUID, ppHash) != 0) {
        TLIBC_LOG_ERR("Failed to get space info [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return false;
    }
    return true;
}

bool Prepare(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, int type, int action, At at, Prepared* p)
{
    if (!CommonInput(pSpace, &p->uuid, &p->hash)) {
        return false;
    }
    bool ok = false;
    p->row = RowOf(table, type, &p->index);
    if (p->row == nullptr) {
        TLIBC_LOG_ERR("Not found implementation of %d", type);
        TLIBC_ERR_SET(TENV_ERR_VSPACE_NO_ROW);
    } else if (qvx::vspace::CanDoInTable(table, pSpace, action, type, nullptr) != 1) {
        // refused, with the reason's code
    } else if (UnloadAbove(table, pSpace, p->uuid, p->hash, type, at, &p->dev) != 0) {
        TLIBC_LOG_ERR("Failed to unload top layer of space type [%X] of space [%s]", type, pSpace->szPath);
        TLIBC_ERR_SET(TENV_ERR_VSPACE_STEP);
    } else {
        ok = true;
    }
    // On failure the inputs are freed here and p holds nulls, so the caller must not go on to
    // Finish.
    if (!ok) {
        TENVVSpaceCommonInputFree(p->uuid, p->hash);
        p->uuid = nullptr;
        p->hash = nullptr;
    }
    return ok;
}

int Finish(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, int type, Prepared* p, const std::string& dev, bool ok,
           char* szBuf, int cbBuf)
{
    // A failed reload is only logged: the result follows ok, the caller's own step.
    if (ReloadAbove(table, pSpace, &p->hash, type, dev, szBuf, cbBuf) != 0) {
        TLIBC_LOG_ERR("failed to reload layer for [%X] on device [%s] of space [%s]", type, dev.c_str(),
                      pSpace->szPath);
    }
    // Device fields are refreshed only after a step that worked.
    if (ok && FillDevices(pSpace, p->hash) != 0) {
        TLIBC_LOG_ERR("Failed to check space info of [%s]", pSpace->szPath);
    }
    TENVVSpaceCommonInputFree(p->uuid, p->hash);
    p->uuid = nullptr;
    p->hash = nullptr;
    if (!ok) {
        TLIBC_ERR_SET(TENV_ERR_VSPACE_STEP);
        return -1;
    }
    return 0;
}

}  // namespace vspace
