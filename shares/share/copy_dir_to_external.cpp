// Moving a service folder to another volume through the "@tmp" directory
// beside its new place.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "core/err.h"
#include "move_internal.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "shares/share_move.h"
#include "storage/err.h"

using namespace qvx::shares;

namespace {

// The staged copy (name in the folder open at workFd) into place at the
// target (name in the held parentFd), open to all; then the source gives up
// what the copy carried. 0 or -1 (code set).
int MoveIntoPlace(const char* szSrc, const char* szDst, int parentFd, int workFd, const std::string& name,
                  const CopyCarried& carried, int bKeepSrc)
{
    if (move::PlaceStaged({workFd, name}, parentFd, name, szDst, 0777) != 0) {
        return -1;
    }
    if (bKeepSrc == 0 && !move::RemoveMoved(szSrc, carried)) {
        TLIBC_LOG_ERR("Failed to remove the dir which path=%s and type=[0]", szSrc);
    }
    return 0;
}

}  // namespace

int TENVCopyDirToExternal(const char* szSrc, const char* szDst, int bKeepSrc, TENV_COPY_OPT* pOpt)
{
    return qvx::shares::CopyDirToExternal(szSrc, -1, szDst, bKeepSrc, pOpt);
}

int qvx::shares::CopyDirToExternal(const char* szSrc, int srcFd, const char* szDst, int bKeepSrc, TENV_COPY_OPT* pOpt)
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

    // The target's folder is held, reached with no link on the way, and
    // everything after happens in it: a USB share's root is its users' to
    // write, and a folder on the way may be swapped at any moment. Where
    // others write it, a folder at the target may be another's: it stays,
    // and nothing moves.
    const qvx::Fd parentFd = qvx::OpenFolderNoLinks(parent.c_str());
    if (parentFd && !move::TargetFree(parentFd.get(), name, szDst)) {
        return -1;
    }
    // The copy is staged in a folder of this call's own in "@tmp" (held
    // open, which nobody else can write to).
    const qvx::Fd tmp = parentFd ? MoveTmpOpen(parentFd.get(), parent.c_str(), MoveTmp::kKeep) : qvx::Fd();
    move::WorkFolder work;
    const bool made = tmp && work.Make(tmp.get(), ".copy-" + name, "the staged copy of a move that did not finish");
    const std::string staging = parent + "/" TENV_SHARE_TMP_DIR "/" + work.name() + "/" + name;
    int code = 0;
    bool copied = false;
    CopyCarried carried;
    if (!made) {
        TLIBC_LOG_ERR("Failed to mkdir [%s/%s], errno=%d/%m", parent.c_str(), TENV_SHARE_TMP_DIR, errno);
        code = TENV_ERR_MKDIR;
    } else if (move::CopyWhole(szSrc, staging.c_str(), pOpt != nullptr ? *pOpt : TENV_COPY_OPT{}, &carried, work.fd(),
                               srcFd) != 0) {
        code = TLIBCErrGet() == TENV_ERR_COPY_CANCELLED ? TENV_ERR_COPY_CANCELLED : TENV_ERR_COPY_FAILED;
    } else {
        copied = true;
        if (MoveIntoPlace(szSrc, szDst, parentFd.get(), work.fd(), name, carried, bKeepSrc) != 0) {
            code = TLIBCErrGet();
        }
    }
    // Whatever is left of the copy goes with the folder made for it.
    work.Remove();
    if (code == 0) {
        return 0;
    }
    if (copied) {
        TLIBC_LOG_ERR("Failed to move share's data from @tmp: oldpath = %s , newpath = %s, errno=0x%X\n", szSrc, szDst,
                      code);
    } else {
        TLIBC_LOG_ERR("Failed to Copy share's data to @tmp: oldpath = %s , newpath = %s, errno=0x%X\n", szSrc, szDst,
                      code);
    }
    return TLIBC_ERR_SET(code), -1;
}
