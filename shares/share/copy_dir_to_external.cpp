// Moving a service folder to another volume through the "@tmp" directory
// beside its new place.
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <syslog.h>

#include "core/err.h"
#include "move_internal.h"
#include "qvx/run.h"
#include "shares/share_move.h"
#include "storage/err.h"

using namespace qvx::shares;

namespace {

// The staged copy into place at the target; 0 or -1 (code set).
int MoveIntoPlace(const char* szSrc, const char* szDst, const std::string& staging, int bKeepSrc)
{
    if (SHAREIRemoveDir(szDst, 0) < 0) {
        return TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE), -1;
    }
    if (!qvx::Run(qvx::Program({"/bin/mv", "-f", staging, szDst})).Ok()) {
        TLIBC_ERR_SET(TENV_ERR_FOLDER_RENAME);
        TLIBC_LOG_ERR("Failed to change share to other volume:%s, szDestPath:%s, tenverr=[0x%04X]", staging.c_str(),
                      szDst, TLIBCErrGet());
        return -1;
    }
    chmod(szDst, 0777);
    if (bKeepSrc == 0 && !move::RemoveMoved(szSrc)) {
        TLIBC_LOG_ERR("Failed to remove the dir which path=%s and type=[0]", szSrc);
    }
    return 0;
}

}  // namespace

int TENVCopyDirToExternal(const char* szSrc, const char* szDst, int bKeepSrc, TENV_COPY_OPT* pOpt)
{
    const char* slash = szDst != nullptr ? strrchr(szDst, '/') : nullptr;
    if (szSrc == nullptr || szSrc[0] == '\0' || slash == nullptr || slash[1] == '\0') {
        TLIBC_LOG_ERR("Parameters error.");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // The target replaces what stands there: never the source itself, nor a
    // folder holding it or held by it.
    if (move::CheckApart(szSrc, szDst, false) == qvx::Place::kUnknown) {
        return -1;
    }
    const std::string tmp = std::string(szDst, slash) + "/" TENV_SHARE_TMP_DIR;
    const std::string staging = tmp + slash;

    int rc = 0;
    if (TENVShareSetDestFolder(tmp.c_str(), 0, 0777) != 0) {
        rc = TLIBC_ERR_SET(TENV_ERR_MKDIR);
    } else if (SHAREIRemoveDir(staging.c_str(), 0) < 0) {
        rc = TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE);
    } else if (move::CopyWhole(szSrc, staging.c_str(), pOpt != nullptr ? *pOpt : TENV_COPY_OPT{}) != 0) {
        rc = TLIBCErrGet() == TENV_ERR_COPY_CANCELLED ? TENV_ERR_COPY_CANCELLED : TENV_ERR_COPY_FAILED;
        SHAREIRemoveDir(staging.c_str(), 0);
        TLIBC_ERR_SET(rc);
    }
    if (rc != 0) {
        TLIBC_LOG_ERR("Failed to Copy share's data to @tmp: oldpath = %s , newpath = %s, errno=0x%X\n", szSrc, szDst,
                      rc);
        return -1;
    }
    if (MoveIntoPlace(szSrc, szDst, staging, bKeepSrc) != 0) {
        const int code = TLIBCErrGet();
        SHAREIRemoveDir(staging.c_str(), 0);
        TLIBC_LOG_ERR("Failed to move share's data from @tmp: oldpath = %s , newpath = %s, errno=0x%X\n", szSrc, szDst,
                      code);
        return TLIBC_ERR_SET(code), -1;
    }
    return 0;
}
