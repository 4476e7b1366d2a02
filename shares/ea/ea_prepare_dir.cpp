// A companion directory ready to receive copied metadata: made when missing;
// a file's own folder is emptied first, since what it held belonged to the
// file the copy replaces.
#include "core/err.h"
#include "ea_internal.h"
#include "qvx/remove_tree.h"
#include "shares/ea.h"

int EAPrepareDir(int kind, const char* szPath, char* szBuf, size_t cbBuf)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    TLIBC_CHECK_ARG(nullptr != szBuf, -1);
    TLIBC_CHECK_ARG(kind == 0 || kind == 1, -1);
    if (EADirPath(kind, szPath, szBuf, cbBuf) != 0) {
        TLIBC_LOG_ERR("Failed to get EA path of %s.\n", szPath);
        return -1;
    }
    // The "@eaDir" that receives the copy must be a folder of its own: a link
    // there would carry the metadata, and the removal below, elsewhere.
    // Nor is a file where a file's own folder belongs removed: it may be
    // another file's stream.
    const qvx::Reach at = ea::CompanionAt(szPath, szBuf);
    const bool replaceable =
        at == qvx::Reach::kMissing || at == qvx::Reach::kDir || (kind == 0 && at == qvx::Reach::kLink);
    if (!replaceable) {
        TLIBC_LOG_ERR("Failed to get EA path of %s.\n", szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (at != qvx::Reach::kMissing) {
        if (kind == 1) {
            return 0;
        }
        if (!qvx::RemoveTree(szBuf)) {
            TLIBC_LOG_ERR("Failed to rm -rf %s.\n", szBuf);
            return -1;
        }
    }
    return EAMkdir(kind == 0, szBuf);
}
