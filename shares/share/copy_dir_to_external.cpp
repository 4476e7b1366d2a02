// Moving a service folder to another volume through the "@tmp" directory
// beside its new place.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "../ea/ea_internal.h"
#include "core/err.h"
#include "move_internal.h"
#include "qvx/held_file.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "shares/ea.h"
#include "shares/index.h"
#include "shares/share_move.h"
#include "storage/err.h"

using namespace qvx::shares;

namespace {

std::string HeldPath(int fd, const std::string& name) { return "/proc/self/fd/" + std::to_string(fd) + "/" + name; }

// Whether anyone but root may write in the folder open at fd (its owner,
// or its group or everyone by its mode): a folder standing there may then
// be another's, put at the name by a user.
bool OthersWrite(int fd)
{
    struct stat st;
    return fstat(fd, &st) != 0 || st.st_uid != 0 || (st.st_mode & 022) != 0;
}

// Whether what stands at name in the folder open at parentFd may give way
// to the copy in a folder others write: nothing, or an empty folder, which
// holds no one's data. Anything else may be another user's or service's,
// renamed there: it stays, and the move does not happen (0x3900).
bool TargetFree(int parentFd, const std::string& name, const char* szDst)
{
    struct stat st;
    if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
        return true;
    }
    bool empty = false;
    if (const qvx::Dir dir = qvx::OpenDirNoFollow(name.c_str(), parentFd)) {
        empty = true;
        while (const struct dirent* ent = readdir(dir.get())) {
            empty = empty && (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0);
        }
    }
    if (!empty) {
        TLIBC_LOG_ERR("%s stands already in a folder others can write: it is not replaced, nothing moved", szDst);
        TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE);
    }
    return empty;
}

// The staged copy (name in the folder open at workFd) into place at the
// target (name in the held parentFd), by one rename between the held
// folders; 0 or -1 (code set). Where only root writes the parent, a folder
// at the target is replaced; where others write it, the kernel's rename
// replaces no more than an empty folder.
int MoveIntoPlace(const char* szSrc, const char* szDst, int parentFd, int workFd, const std::string& name,
                  const CopyCarried& carried, int bKeepSrc)
{
    const bool othersWrite = OthersWrite(parentFd);
    struct stat st;
    if (!othersWrite && strncmp(szDst, "/volume", 7) == 0 &&
        fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        const std::string at = HeldPath(parentFd, name);
        if (!qvx::RemoveTree(at.c_str())) {
            TLIBC_LOG_ERR("Failed to remove %s", szDst);
            return TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE), -1;
        }
        static const int kNoNotice[2] = {0, 0};
        TENVEARemove(at.c_str(), -1, kNoNotice);
        ea::Notify(nullptr, TENV_INDEX_DELETE_TREE, TENV_EA_INDEX_DELETE_DIR, szDst, nullptr);
    }
    struct stat staged;
    if (fstatat(workFd, name.c_str(), &staged, AT_SYMLINK_NOFOLLOW) != 0 ||
        renameat(workFd, name.c_str(), parentFd, name.c_str()) != 0) {
        const int err = errno;
        if (othersWrite && (err == ENOTEMPTY || err == EEXIST || err == ENOTDIR || err == EISDIR)) {
            TLIBC_LOG_ERR("%s stands already in a folder others can write: it is not replaced, nothing moved", szDst);
            return TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE), -1;
        }
        TLIBC_ERR_SET(TENV_ERR_FOLDER_RENAME);
        TLIBC_LOG_ERR("Failed to change share to other volume:%s, szDestPath:%s, tenverr=[0x%04X]",
                      HeldPath(workFd, name).c_str(), szDst, TLIBCErrGet());
        return -1;
    }
    // Open to all: the folder moved, never what a link at its name leads to.
    const qvx::Fd moved(openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
    if (parentFd && OthersWrite(parentFd.get()) && !TargetFree(parentFd.get(), name, szDst)) {
        return -1;
    }
    // The copy is staged in a folder of this call's own in "@tmp" (held
    // open, which nobody else can write to): what else lies there (another
    // move's staged copy, a deleted share's folder set aside) is not this
    // call's to remove. A killed call's folder goes at the next call for the
    // same target, once no live process guards it.
    const qvx::Fd tmp = parentFd ? MoveTmpOpen(parentFd.get(), parent.c_str(), MoveTmp::kKeep) : qvx::Fd();
    const std::string stem = ".copy-" + name;
    const std::string work = stem + "." + std::to_string(getpid());
    const std::string staging = parent + "/" TENV_SHARE_TMP_DIR "/" + work + "/" + name;
    qvx::Fd guard;
    qvx::Dir workDir;
    if (tmp) {
        const int tfd = tmp.get();
        qvx::RemoveUnheldWork(
            tfd, stem, {}, [tfd](const std::string& left) { qvx::RemoveTree(HeldPath(tfd, left).c_str()); },
            "the staged copy of a move that did not finish");
        guard = qvx::HoldGuard(tfd, (work + ".lock").c_str());
        if (guard && mkdirat(tfd, work.c_str(), 0700) == 0) {
            workDir = qvx::OpenDirNoFollow(work.c_str(), tfd);
        }
    }
    int code = 0;
    bool copied = false;
    CopyCarried carried;
    if (!workDir) {
        TLIBC_LOG_ERR("Failed to mkdir [%s/%s], errno=%d/%m", parent.c_str(), TENV_SHARE_TMP_DIR, errno);
        code = TENV_ERR_MKDIR;
    } else if (move::CopyWhole(szSrc, staging.c_str(), pOpt != nullptr ? *pOpt : TENV_COPY_OPT{}, &carried,
                               dirfd(workDir.get()), srcFd) != 0) {
        code = TLIBCErrGet() == TENV_ERR_COPY_CANCELLED ? TENV_ERR_COPY_CANCELLED : TENV_ERR_COPY_FAILED;
    } else {
        copied = true;
        if (MoveIntoPlace(szSrc, szDst, parentFd.get(), dirfd(workDir.get()), name, carried, bKeepSrc) != 0) {
            code = TLIBCErrGet();
        }
    }
    // Whatever is left of the copy goes with the folder made for it.
    workDir.reset();
    if (guard) {
        if (!qvx::RemoveTree(HeldPath(tmp.get(), work).c_str())) {
            TLIBC_LOG_ERR("Failed to remove %s", staging.c_str());
        }
        unlinkat(tmp.get(), (work + ".lock").c_str(), 0);
    }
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
