// Moving a service folder to another volume through the "@tmp" directory
// beside its new place.
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "core/err.h"
#include "move_internal.h"
#include "qvx/raii.h"
#include "shares/share_move.h"
#include "storage/err.h"

using namespace qvx::shares;

namespace {

// The staged copy into place at the target, by one rename between the held
// folders; 0 or -1 (code set).
int MoveIntoPlace(const char* szSrc, const char* szDst, int parentFd, int tmpFd, const std::string& name,
                  const CopyCarried& carried, int bKeepSrc)
{
    if (SHAREIRemoveDir(szDst, 0) < 0) {
        return TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE), -1;
    }
    struct stat staged;
    if (fstatat(tmpFd, name.c_str(), &staged, AT_SYMLINK_NOFOLLOW) != 0 ||
        renameat(tmpFd, name.c_str(), parentFd, name.c_str()) != 0) {
        TLIBC_ERR_SET(TENV_ERR_FOLDER_RENAME);
        TLIBC_LOG_ERR("Failed to change share to other volume:%s, szDestPath:%s, tenverr=[0x%04X]",
                      (std::string(szDst, strrchr(szDst, '/')) + "/" TENV_SHARE_TMP_DIR "/" + name).c_str(), szDst,
                      TLIBCErrGet());
        return -1;
    }
    // Open to all: the folder moved, never what a link at its name leads to.
    const qvx::Fd moved(openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!moved || fstat(moved.get(), &st) != 0 || st.st_dev != staged.st_dev || st.st_ino != staged.st_ino ||
        fchmod(moved.get(), 0777) != 0) {
        TLIBC_LOG_ERR("Failed to chmod %s, errno=%d/%m", szDst, errno);
    }
    if (bKeepSrc == 0 && !move::RemoveMoved(szSrc, carried)) {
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
    const std::string parent = slash == szDst ? std::string("/") : std::string(szDst, slash);
    const std::string name = slash + 1;
    const std::string staging = parent + "/" TENV_SHARE_TMP_DIR "/" + name;

    // The copy is staged in the "@tmp" held open, which nobody else can
    // write to, and moved out of it by rename. At a volume's root that
    // "@tmp" holds the work of share moves and deletions too: only a
    // leftover of this staging name goes.
    int rc = 0;
    CopyCarried carried;
    qvx::Fd parentFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    qvx::Fd tmp = parentFd ? MoveTmpOpen(parentFd.get(), parent.c_str(), MoveTmp::kKeep) : qvx::Fd();
    if (!tmp) {
        rc = TLIBC_ERR_SET(TENV_ERR_MKDIR);
    } else if (!move::RemoveStaging(tmp.get(), staging)) {
        rc = TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE);
    } else if (move::CopyWhole(szSrc, staging.c_str(), pOpt != nullptr ? *pOpt : TENV_COPY_OPT{}, &carried,
                               tmp.get()) != 0) {
        rc = TLIBCErrGet() == TENV_ERR_COPY_CANCELLED ? TENV_ERR_COPY_CANCELLED : TENV_ERR_COPY_FAILED;
        move::RemoveStaging(tmp.get(), staging);
        TLIBC_ERR_SET(rc);
    }
    if (rc != 0) {
        TLIBC_LOG_ERR("Failed to Copy share's data to @tmp: oldpath = %s , newpath = %s, errno=0x%X\n", szSrc, szDst,
                      rc);
        return -1;
    }
    if (MoveIntoPlace(szSrc, szDst, parentFd.get(), tmp.get(), name, carried, bKeepSrc) != 0) {
        const int code = TLIBCErrGet();
        move::RemoveStaging(tmp.get(), staging);
        TLIBC_LOG_ERR("Failed to move share's data from @tmp: oldpath = %s , newpath = %s, errno=0x%X\n", szSrc, szDst,
                      code);
        return TLIBC_ERR_SET(code), -1;
    }
    return 0;
}
