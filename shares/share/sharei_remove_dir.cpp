// Removing a share folder (or a staging copy of one) with its metadata.
#include <cstring>
#include <syslog.h>

#include "core/err.h"
#include "move_internal.h"
#include "qvx/remove_tree.h"
#include "shares/share_move.h"

int SHAREIRemoveDir(const char* szPath, int type)
{
    if (szPath == nullptr || type < 0) {
        syslog(LOG_ERR, "%s:%d Bad arguments; type = [%d], szPath = [%s]\n", __FILE_NAME__, __LINE__, type,
               szPath != nullptr ? szPath : "(null)");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // Only type 0 removes anything (a type with bit 1 set never does), and
    // only below "/volume".
    if (type != 0 || strncmp(szPath, "/volume", 7) != 0) {
        return 1;
    }
    const bool removed =
        qvx::shares::move::RemoveFolderBy(szPath, [](const char* szDir) { return qvx::RemoveTree(szDir) ? 1 : 0; });
    return removed ? 1 : -1;
}
