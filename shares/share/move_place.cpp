// A staged copy put in place at its new path: the one step every move that
// stages its copy (a share's through the volume's "@tmp", a service folder's
// through a folder of its call's own, a decryption's) ends with.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "../ea/ea_internal.h"
#include "core/err.h"
#include "move_internal.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "qvx/rename_onto_nothing.h"
#include "shares/ea.h"
#include "shares/index.h"
#include "shares/share_move.h"

namespace qvx::shares::move {

namespace {

std::string HeldPath(int fd, const std::string& name) { return "/proc/self/fd/" + std::to_string(fd) + "/" + name; }

// Whether anyone but root may write in the folder open at fd (its owner, or
// its group or everyone by its mode): a folder standing there may then be
// another's, put at the name by a user.
bool OthersWrite(int fd)
{
    struct stat st;
    return fstat(fd, &st) != 0 || st.st_uid != 0 || (st.st_mode & 022) != 0;
}

// Whether the folder at name in the folder open at parentFd holds nothing.
bool Empty(int parentFd, const std::string& name)
{
    const qvx::Dir dir = qvx::OpenDirNoFollow(name.c_str(), parentFd);
    if (!dir) {
        return false;
    }
    while (const struct dirent* ent = readdir(dir.get())) {
        if (strcmp(ent->d_name, ".") != 0 && strcmp(ent->d_name, "..") != 0) {
            return false;
        }
    }
    return true;
}

int Refuse(const char* szDst)
{
    TLIBC_LOG_ERR("%s stands already in a folder others can write: it is not replaced, nothing moved", szDst);
    return TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE), -1;
}

// What stands at name in the folder open at parentFd, which only root
// writes, made to give way: a folder removed with its metadata (or, with
// asideFd, moved there under a name of its own, root's alone, and kept); no
// folder (a link, a file) stays and fails it (0x3900). 0 or -1.
int TakeAway(int parentFd, const std::string& name, const char* szDst, int asideFd)
{
    struct stat st;
    if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? 0 : (TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE), -1);
    }
    if (!S_ISDIR(st.st_mode)) {
        TLIBC_LOG_ERR("%s is no folder: it is not replaced, nothing moved", szDst);
        return TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE), -1;
    }
    const std::string at = HeldPath(parentFd, name);
    if (asideFd >= 0 && !Empty(parentFd, name)) {
        const std::string aside = name + "." + std::to_string(static_cast<long>(time(nullptr)));
        qvx::Fd held(openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!held || fchown(held.get(), 0, 0) != 0 || fchmod(held.get(), 0700) != 0 ||
            qvx::RenameOntoNothing(parentFd, name.c_str(), asideFd, aside.c_str()) != 0) {
            TLIBC_LOG_ERR("Failed to rename [%s] to [%s], errno=%d/%m", szDst, aside.c_str(), errno);
            return TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE), -1;
        }
        syslog(LOG_ERR, "%s:%d %s held data of its own: kept, root's alone, as %s in @tmp", __FILE_NAME__, __LINE__,
               szDst, aside.c_str());
        TENVEARename(at.c_str(), HeldPath(asideFd, aside).c_str(), -1, nullptr);
        return 0;
    }
    if (!qvx::RemoveTree(at.c_str())) {
        TLIBC_LOG_ERR("Failed to remove %s", szDst);
        return TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE), -1;
    }
    static const int kNoNotice[2] = {0, 0};
    TENVEARemove(at.c_str(), -1, kNoNotice);
    ea::Notify(nullptr, TENV_INDEX_DELETE_TREE, TENV_EA_INDEX_DELETE_DIR, szDst, nullptr);
    return 0;
}

}  // namespace

bool TargetFree(int parentFd, const std::string& name, const char* szDst)
{
    struct stat st;
    if (OthersWrite(parentFd) && fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !Empty(parentFd, name)) {
        Refuse(szDst);
        return false;
    }
    return true;
}

int PlaceStaged(const Staged& staged, int parentFd, const std::string& name, const char* szDst, mode_t mode,
                qvx::Fd* pMoved, int asideFd)
{
    // The copy as it lies staged, held from before it moves: its mode, and
    // any tool after, act on it wherever a name may lead by then.
    qvx::Fd moved(openat(staged.dirFd, staged.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!moved) {
        TLIBC_LOG_ERR("Failed to change share to other volume:%s, szDestPath:%s, errno=%d/%m",
                      HeldPath(staged.dirFd, staged.name).c_str(), szDst, errno);
        return TLIBC_ERR_SET(TENV_ERR_FOLDER_RENAME), -1;
    }
    // Where others write the folder, what stands at the name may be
    // another's, renamed there at any moment: only nothing or an empty
    // folder, which holds no one's data, gives way, and the kernel's rename
    // replaces no more than that. Where only root writes it, what stands
    // there is the caller's to replace.
    if (OthersWrite(parentFd) ? !TargetFree(parentFd, name, szDst) : TakeAway(parentFd, name, szDst, asideFd) != 0) {
        return -1;
    }
    // Its mode before it shows at its name: a cut right after leaves no
    // more open than the caller asked.
    if (fchmod(moved.get(), mode) != 0) {
        TLIBC_LOG_ERR("Failed to chmod %s, errno=%d/%m", szDst, errno);
    }
    if (renameat(staged.dirFd, staged.name.c_str(), parentFd, name.c_str()) != 0) {
        const int err = errno;
        if (err == ENOTEMPTY || err == EEXIST || err == ENOTDIR || err == EISDIR) {
            return Refuse(szDst);
        }
        TLIBC_LOG_ERR("Failed to change share to other volume:%s, szDestPath:%s, errno=%d/%m",
                      HeldPath(staged.dirFd, staged.name).c_str(), szDst, err);
        return TLIBC_ERR_SET(err == EROFS ? static_cast<int>(TLIBC_ERR_ROFS)
                                          : static_cast<int>(TENV_ERR_FOLDER_RENAME)),
               -1;
    }
    // Its own metadata follows it, between the held folders.
    if (TENVEARename(HeldPath(staged.dirFd, staged.name).c_str(), HeldPath(parentFd, name).c_str(), -1, nullptr) != 0) {
        TLIBC_LOG_ERR("TENVEARename(%s, %s) failed. [0x%04X %s:%d]", staged.name.c_str(), szDst, TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
    }
    if (pMoved != nullptr) {
        *pMoved = std::move(moved);
    }
    return 0;
}

}  // namespace qvx::shares::move
