/*
 * Walks gVSpaceImplement from row 0 upward, the reverse of the unload order. Each row in typeMask
 * is resized through pfnOnlineResize on the device below it. Its own device must then be in the
 * hash, and it becomes the new top. The last such device, or the base device when no row matches,
 * goes to the buffer.
 */
#include <string>

#include "core/err.h"
#include "storage/space.h"
#include "vspace_internal.h"
#include "vspace_stack.h"

int VSPACEILayersOnlineResize(SPACE_INFO* pSpace, int typeMask, const TLIBSZHASH* pHash, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(pSpace != nullptr && pHash != nullptr, -1);
    // With no layer below row 0, this is the SPACE item or the space's path.
    std::string top = vspace::DeviceBelow(gVSpaceImplement, 0, pHash, pSpace);
    for (int i = 0; gVSpaceImplement[i].type != 0; i++) {
        const VSPACE_IMPLEMENT& row = gVSpaceImplement[i];
        if ((row.type & typeMask) == 0) {
            continue;
        }
        const std::string below = vspace::DeviceBelow(gVSpaceImplement, i, pHash, pSpace);
        if (row.pfnOnlineResize != nullptr) {
            VSPACE_RESIZE_ARGS args = {pSpace, below.c_str()};
            if (row.pfnOnlineResize(&args) < 0) {
                TLIBC_LOG_ERR("Failed to online resize of flashcache on %s of space [%s]", below.c_str(),
                              pSpace->szPath);
                return -1;
            }
        }
        const char* dev = vspace::ValueOf(pHash, row.szName);
        // The resize runs before this check. A masked row absent from the hash fails with
        // TLIBC_ERR_NOT_FOUND even when it has no resize function.
        if (*dev == '\0') {
            TLIBC_LOG_ERR("vspace [%s] is not alive in space [%s]", row.szName, pSpace->szPath);
            TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND);
            return -1;
        }
        top = dev;
    }
    vspace::CopyDev(top, szBuf, cbBuf);
    return 0;
}
