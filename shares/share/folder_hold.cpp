// A share's folder (or an encrypted store) made and held by descriptor. The
// folder may lie in a share others write (a share inside another share):
// anyone there can rename a folder root just made aside and put a link, or
// a folder of root's from elsewhere, at its name. From the making on, root
// reaches the folder only through its descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "shares_internal.h"

namespace qvx::shares {

namespace {

// O_NOFOLLOW answers a link at the name with ELOOP, O_DIRECTORY a file with
// ENOTDIR.
bool SomethingElse(int err) { return err == ELOOP || err == ENOTDIR || err == EMLINK; }

// The folder that holds szPath, reached from "/" without a link, and the
// last component's name. kHeld or what failed.
Hold ParentHold(const char* szPath, HeldFolder* pHeld)
{
    const std::string path = szPath != nullptr ? szPath : "";
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) {
        errno = EINVAL;
        return Hold::kFailed;
    }
    pHeld->name = path.substr(slash + 1);
    pHeld->made = false;
    pHeld->parent = OpenFolderNoLinks(slash == 0 ? "/" : path.substr(0, slash).c_str());
    if (!pHeld->parent) {
        return SomethingElse(errno) ? Hold::kNotThere : Hold::kFailed;
    }
    return Hold::kHeld;
}

std::string PassedFd(int fd)
{
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) {
        fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

Hold FolderHold(const char* szPath, mode_t mode, HeldFolder* pHeld)
{
    if (const Hold parentHold = ParentHold(szPath, pHeld); parentHold != Hold::kHeld) {
        return parentHold;
    }
    const int parent = pHeld->parent.get();
    const char* name = pHeld->name.c_str();
    struct stat st {};
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            return Hold::kNotThere;
        }
    } else if (errno != ENOENT) {
        return Hold::kFailed;
    } else if (mkdirat(parent, name, mode) == 0) {
        pHeld->made = true;
    } else if (errno != EEXIST) {
        return Hold::kFailed;
    }
    pHeld->fd.reset(openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!pHeld->fd) {
        return SomethingElse(errno) ? Hold::kNotThere : Hold::kFailed;
    }
    struct stat up {};
    if (fstat(pHeld->fd.get(), &pHeld->st) != 0 || fstat(parent, &up) != 0) {
        return Hold::kFailed;
    }
    // What stands at the name now must be what mkdir made: this process's,
    // with no mode bit beyond those asked, on the parent's volume. A folder
    // moved in from elsewhere in its place is not this call's to widen or
    // to mount on.
    if (pHeld->made &&
        (pHeld->st.st_uid != geteuid() || (pHeld->st.st_mode & 07777 & ~mode) != 0 || pHeld->st.st_dev != up.st_dev)) {
        pHeld->fd.reset();
        return Hold::kNotThere;
    }
    return Hold::kHeld;
}

bool FolderWiden(const HeldFolder& held, mode_t mode)
{
    // An O_PATH descriptor takes no fchmod; its /proc name leads to the
    // folder itself, wherever it stands now.
    const std::string self = "/proc/self/fd/" + std::to_string(held.fd.get());
    return fchmodat(AT_FDCWD, self.c_str(), mode, 0) == 0;
}

std::string FolderPassed(const HeldFolder& held) { return PassedFd(held.fd.get()); }

int RenameHeld(const char* szFrom, const char* szTo)
{
    HeldFolder from;
    if (ParentHold(szFrom, &from) != Hold::kHeld) {
        return -1;
    }
    return RenameHeldAt(from.parent.get(), from.name.c_str(), szTo);
}

int RenameHeldAt(int fromDirFd, const char* szFromName, const char* szTo)
{
    HeldFolder to;
    if (ParentHold(szTo, &to) != Hold::kHeld) {
        return -1;
    }
    return renameat(fromDirFd, szFromName, to.parent.get(), to.name.c_str());
}

Hold MountHold(const char* szPath, HeldFolder* pHeld)
{
    if (const Hold parentHold = ParentHold(szPath, pHeld); parentHold != Hold::kHeld) {
        return parentHold;
    }
    if (fstatat(pHeld->parent.get(), pHeld->name.c_str(), &pHeld->st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Hold::kNotThere : Hold::kFailed;
    }
    if (!S_ISDIR(pHeld->st.st_mode)) {
        return Hold::kNotThere;
    }
    Fd top(openat(pHeld->parent.get(), pHeld->name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top) {
        return SomethingElse(errno) ? Hold::kNotThere : Hold::kFailed;
    }
    // What the name leads to lies on a mount of its own: something is
    // mounted on the folder.
    OneFileSystem parentMount(pHeld->parent.get());
    if (parentMount.Holds(top.get())) {
        errno = EINVAL;
        return Hold::kFailed;
    }
    return Hold::kHeld;
}

std::string MountPassed(const HeldFolder& held) { return PassedFd(held.parent.get()) + "/" + held.name; }

bool FolderInPlace(const HeldFolder& held)
{
    // The entry's inode is the folder's own even with a file system
    // mounted on it, where a look-up of the name would give the mount's.
    Dir dir = OpenDirNoFollow(".", held.parent.get());
    if (!dir) {
        return false;
    }
    while (const dirent* e = readdir(dir.get())) {
        if (strcmp(e->d_name, held.name.c_str()) == 0) {
            return e->d_ino == held.st.st_ino;
        }
    }
    return false;
}

}  // namespace qvx::shares
