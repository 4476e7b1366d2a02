// Copying (or moving) a directory tree between volumes.
#include <sys/stat.h>

#include "copy_internal.h"
#include "core/err.h"
#include "qvx/path_guard.h"

namespace qvx::shares {

int CopyDirectory(const char* szSrc, const char* szDst, const TENV_COPY_OPT* pOpt, CopyTally* pTally, int dstParentFd,
                  int srcFd)
{
    TLIBC_CHECK_ARG(nullptr != szSrc && nullptr != szDst, -1);
    // A copy into its own tree would meet itself at every level.
    if (qvx::PlaceOf(szSrc, szDst) == qvx::Place::kBelow) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    int srcType = -1;
    int dstType = -1;
    if ((srcFd >= 0 ? copy::FsTypeOf(srcFd, &srcType) : copy::FsType(szSrc, &srcType)) != 0 ||
        (dstParentFd >= 0 ? copy::FsTypeOf(dstParentFd, &dstType) : copy::ParentFsType(szDst, &dstType)) != 0) {
        return -1;
    }
    // The copies get exactly the modes of their sources.
    const mode_t old = umask(0);
    int rc;
    if (dstParentFd < 0 && srcFd < 0) {
        rc = COPYIDirCopy(szSrc, szDst, pOpt, srcType, dstType, copy::FileIndexFlag(szSrc), pTally);
    } else {
        static const TENV_COPY_OPT kNone{};
        CopyTally own;
        rc = copy::TreeCopy(szSrc, srcFd, dstParentFd, szDst, pOpt != nullptr ? *pOpt : kNone, srcType, dstType,
                            copy::FileIndexFlag(szSrc), pTally != nullptr ? *pTally : own);
    }
    umask(old);
    return rc;
}

}  // namespace qvx::shares

int TENVCopyFileCopyDirectory(const char* szSrc, const char* szDst, const TENV_COPY_OPT* pOpt)
{
    return qvx::shares::CopyDirectory(szSrc, szDst, pOpt, nullptr);
}
