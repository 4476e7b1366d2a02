// Copying (or moving) one kind-1 stream from a file to another. A link in a
// stream's place is no stream: it is not read through, a moved one is
// unlinked, and one at the destination is unlinked before the copy so that
// nothing is written through it.
#include <cerrno>
#include <unistd.h>

#include "core/err.h"
#include "ea_internal.h"
#include "shares/ea.h"

int EACopyStream(const char* szSrc, const char* szDst, const char* szStream, int bMove)
{
    TLIBC_CHECK_ARG(nullptr != szSrc, -1);
    TLIBC_CHECK_ARG(nullptr != szDst, -1);
    TLIBC_CHECK_ARG(nullptr != szStream, -1);
    char src[4096], dst[4096], eaDir[4096];
    if (EAPath(1, szSrc, szStream, src, sizeof src) != 0 || EAPath(1, szDst, szStream, dst, sizeof dst) != 0 ||
        EAPrepareDir(1, szDst, eaDir, sizeof eaDir) != 0) {
        return -1;
    }
    const qvx::Reach from = ea::CompanionAt(szSrc, src);
    if (from == qvx::Reach::kOutside) {
        return 0;
    }
    if (from == qvx::Reach::kLink || from == qvx::Reach::kOther) {
        if (bMove && !ea::UnlinkCompanion(src)) {
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
            return -1;
        }
        return 0;
    }
    if (!ea::CopyOnto(src, dst)) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        TLIBC_LOG_ERR("[0x%04X %s:%d]Failed to cp -f %s %s. %m", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine(),
                      src, dst);
        return -1;
    }
    if (bMove && !ea::UnlinkCompanion(src)) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    return 0;
}
