/*
 * Decides whether an action may be taken on a space's layer of the types in a mask, and reports a
 * second value through pOut. Unless the mask is 0 or VSPACE_TYPE_ALL, the type's table row is
 * checked first. Then the space's current layer bitmask is read, and the action number picks the
 * rule. Returns 1 when allowed and 0 when not, with the error code set; TENVVSpaceCanDo applies
 * this to the global table.
 */
#include "core/err.h"
#include "qvx/vspace_tables.h"
#include "storage/err.h"
#include "storage/space.h"
#include "vspace_stack.h"

// Whether the row of the type lets the space have the action at all: the
// type must be supported and the layer must allow it for the space's type.
static bool RowAllows(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, int action, int type)
{
    const VSPACE_IMPLEMENT* row = vspace::RowOf(table, type);
    if (row == nullptr) {
        TLIBC_ERR_SET(TENV_ERR_VSPACE_NO_ROW);
        return false;
    }
    void* list = nullptr;
    int configured = 0;
    // configured comes from the space's stored configuration for this layer. The list is freed
    // after the checks whichever way they end.
    vspace::ConfigOf(row, pSpace, &list, &configured);
    bool ok = true;
    if (row->pfnSupported == nullptr || row->pfnSupported() == 0) {
        TLIBC_ERR_SET(TENV_ERR_VSPACE_UNSUPPORTED);
        ok = false;
    } else {
        // The last field is 1 only for a create.
        const VSPACE_ALLOW_ARGS args = {pSpace->type, configured, action, action == VSPACE_ACTION_CREATE ? 1 : 0};
        if (row->pfnAllowed == nullptr || row->pfnAllowed(&args) == 0) {
            TLIBC_ERR_SET(TLIBC_ERR_PERM);
            ok = false;
        }
    }
    vspace::ConfigFree(row, list);
    return ok;
}

// 1 when one of the space's layers has no online resize.
static int LacksOnlineResize(const VSPACE_IMPLEMENT* table, int present)
{
    for (const VSpaceLayerName& layer : kVSpaceLayerOrder) {
        // Only layers whose bit is set in the mask are checked. A missing row also counts as
        // lacking online resize, so one such layer makes the result 1.
        if ((present & layer.type) == 0) {
            continue;
        }
        const VSPACE_IMPLEMENT* row = vspace::RowOf(table, layer.type);
        if (row == nullptr || row->pfnOnlineResize == nullptr) {
            return 1;
        }
    }
    return 0;
}

namespace qvx::vspace {

int CanDoInTable(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, int action, int typeMask, int* pOut)
{
    TLIBC_CHECK_ARG(pSpace != nullptr, -1);
    // A mask of 0 or of all types skips the row check. present is still computed from the mask as
    // given, so a 0 mask is never present.
    if (typeMask != 0 && typeMask != VSPACE_TYPE_ALL && !RowAllows(table, pSpace, action, typeMask)) {
        return 0;
    }
    int layers = 0;
    if (TENVVSpaceLayerNumGet(pSpace, &layers) != 0) {
        TLIBC_ERR_SET(TENV_ERR_VSPACE_STEP);
        return 0;
    }
    const bool present = (layers & typeMask) != 0;
    int out = 0;
    int allowed = 1;
    switch (action) {
    // These actions need the layer absent. For example, mask 4 with layers 5 is present, so
    // allowed and out are both 0; with layers 1, out is 1 and the action is allowed.
    case 0:
    case 2:
    case 5:
    case 7:
    case 8:
        if (present) {
            TLIBC_ERR_SET(TENV_ERR_VSPACE_PRESENT);
            allowed = 0;
        }
        out = present ? 0 : 1;
        break;
    case 1:
    case 3:
    case 6:
    case 9:
    case 10:
        // Always allowed; out tells whether the space has any layer at all.
        out = layers != 0 ? 1 : 0;
        break;
    case 4:
        // Allowed only when the layer is present; out is 1 either way.
        allowed = present ? 1 : 0;
        out = 1;
        break;
    case 11:
        out = LacksOnlineResize(table, layers);
        break;
    case 12:
        out = 0;
        break;
    default:
        TLIBC_LOG_ERR("bad action (%d) [%s]", action, pSpace->szPath);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return 0;
    }
    // pOut is written only when a rule was applied; the early returns leave it untouched.
    if (pOut != nullptr) {
        *pOut = out;
    }
    return allowed;
}

}  // namespace qvx::vspace

int TENVVSpaceCanDo(SPACE_INFO* pSpace, int action, int typeMask, int* pOut)
{
    return qvx::vspace::CanDoInTable(gVSpaceImplement, pSpace, action, typeMask, pOut);
}
