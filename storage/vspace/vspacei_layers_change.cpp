/*
 * Hands the four words to pfnChange of each row whose type bit is in typeMask. A failure is logged
 * and the walk goes on, so the result is -1 when any row failed.
 */
#include "core/err.h"
#include "storage/space.h"
#include "storage/vspace.h"

int VSPACEILayersChange(SPACE_INFO* pSpace, long w0, long w1, long w2, long w3, int typeMask)
{
    TLIBC_CHECK_ARG(pSpace != nullptr, -1);
    int ret = 0;
    for (const VSPACE_IMPLEMENT* row = gVSpaceImplement; row->type != 0; row++) {
        if ((row->type & typeMask) == 0) {
            continue;
        }
        VSPACE_CHANGE_ARGS args = {pSpace, {w0, w1, w2, w3}};
        const int changed = row->pfnChange != nullptr ? row->pfnChange(&args) : kVSpaceNoOperation;
        // A kVSpaceNoOperation result, which is also what a row without pfnChange gives, is not a
        // failure.
        if (changed < 0 && changed != kVSpaceNoOperation) {
            TLIBC_LOG_ERR("Failed to change on vspace [%s] of space [%s]", row->szName, pSpace->szPath);
            ret = -1;
        }
    }
    return ret;
}
