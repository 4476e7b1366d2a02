// Companions written whole: a private copy beside the name, synced and
// renamed over it, so that a kill or a full volume part-way leaves the old
// companion as it was (a companion written over in place would be left cut).
// Everything happens through the descriptor of the folder that holds the
// name: these folders are open to every user of the share, who could put a
// link in the place of a folder on the way between a check and the write.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ea_internal.h"
#include "qvx/io.h"
#include "qvx/raii.h"
#include "qvx/rewrite.h"

namespace ea {

bool WriteWhole(int dir, const char* name, mode_t mode, const struct stat* pKeep, const std::function<bool(int)>& write)
{
    qvx::conf::TempCopy copy;
    // A name too long to take the copy's mark: a short name of its own in
    // the same folder, marked as any copy is, so that what is taken for its
    // leftovers is never a file a user named.
    if (copy.MakeIn(dir, name, mode) != 0 && (errno != ENAMETOOLONG || copy.MakeIn(dir, ".~qvx", mode) != 0)) {
        return false;
    }
    // A file already there keeps its owner and mode, as with cp.
    if (pKeep != nullptr &&
        (fchown(copy.fd(), pKeep->st_uid, pKeep->st_gid) != 0 || fchmod(copy.fd(), pKeep->st_mode & 07777) != 0)) {
        return false;
    }
    if (!write(copy.fd()) || fsync(copy.fd()) != 0 || !copy.Close() ||
        renameat(copy.dirFd(), copy.name().c_str(), dir, name) != 0) {
        return false;
    }
    copy.Forget();
    copy.SyncDir(name);
    return true;
}

bool WriteWhole(const char* szPath, mode_t mode, const struct stat* pKeep, const std::function<bool(int)>& write)
{
    std::string name;
    const qvx::Dir dir = ParentFolder(szPath, &name);
    return dir && WriteWhole(dirfd(dir.get()), name.c_str(), mode, pKeep, write);
}

bool CopyOnto(int src, const struct stat& from, int dir, const char* name, int mode)
{
    struct stat at;
    const bool exists = fstatat(dir, name, &at, AT_SYMLINK_NOFOLLOW) == 0;
    // A folder is never emptied to make room, and a copy into it would land
    // on whatever its writers put inside under the source's name. Anything
    // else there (a link, a FIFO) is replaced, never written through.
    if (exists && (S_ISDIR(at.st_mode) || (at.st_dev == from.st_dev && at.st_ino == from.st_ino))) {
        errno = S_ISDIR(at.st_mode) ? EISDIR : EEXIST;
        return false;
    }
    // The folder is open to all: a file a user put at the name first keeps
    // nothing of its own (its owner would get a copy of what may be root's
    // alone). Only what the source's owner or root left there is kept.
    const bool keep = mode < 0 && exists && S_ISREG(at.st_mode) && (at.st_uid == 0 || at.st_uid == from.st_uid);
    const mode_t made = mode < 0 ? from.st_mode & 0777 : static_cast<mode_t>(mode);
    return WriteWhole(dir, name, made, keep ? &at : nullptr, [src, mode](int out) {
        if (mode >= 0 && fchmod(out, static_cast<mode_t>(mode)) != 0) {
            return false;
        }
        char buf[64 * 1024];
        for (off_t done = 0;;) {
            const ssize_t n = pread(src, buf, sizeof buf, done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return n == 0;
            }
            if (!qvx::WriteAll(out, buf, static_cast<size_t>(n))) {
                return false;
            }
            done += n;
        }
    });
}

bool CopyOnto(int srcDir, const char* srcName, int dstDir, const char* dstName, int mode)
{
    struct stat from;
    const qvx::Fd src = OpenCompanion(srcDir, srcName, &from);
    return src && CopyOnto(src.get(), from, dstDir, dstName, mode);
}

bool CopyOnto(const char* szSrc, const char* szDst, int mode)
{
    std::string srcName, dstName;
    const qvx::Dir from = ParentFolder(szSrc, &srcName);
    const qvx::Dir to = from ? ParentFolder(szDst, &dstName) : qvx::Dir();
    return to && CopyOnto(dirfd(from.get()), srcName.c_str(), dirfd(to.get()), dstName.c_str(), mode);
}

}  // namespace ea
