// Companions written whole: a private copy beside the name, synced and
// renamed over it, so that a kill or a full volume part-way leaves the old
// companion as it was (a companion written over in place would be left cut).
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

bool WriteWhole(const char* szPath, mode_t mode, const struct stat* pKeep, const std::function<bool(int)>& write)
{
    qvx::conf::TempCopy copy;
    if (copy.Make(szPath, mode) != 0) {
        // A name too long to take the copy's mark: a short name of its own
        // in the same folder, marked as any copy is, so that what is taken
        // for its leftovers is never a file a user named.
        std::string dir, name;
        SplitPath(szPath, &dir, &name);
        if (errno != ENAMETOOLONG || copy.Make((dir.empty() ? "" : dir + "/") + ".~qvx", mode) != 0) {
            return false;
        }
    }
    // A file already there keeps its owner and mode, as with cp.
    if (pKeep != nullptr &&
        (fchown(copy.fd(), pKeep->st_uid, pKeep->st_gid) != 0 || fchmod(copy.fd(), pKeep->st_mode & 07777) != 0)) {
        return false;
    }
    if (!write(copy.fd()) || fsync(copy.fd()) != 0 || !copy.Close() || rename(copy.name().c_str(), szPath) != 0) {
        return false;
    }
    copy.Forget();
    copy.SyncDir(szPath);
    return true;
}

bool CopyOnto(const char* szSrc, const char* szDst, int mode)
{
    qvx::Fd src(open(szSrc, O_RDONLY | O_CLOEXEC));
    struct stat from;
    if (!src || fstat(src.get(), &from) != 0 || S_ISDIR(from.st_mode)) {
        return false;
    }
    struct stat at;
    const bool exists = lstat(szDst, &at) == 0;
    // A folder is never emptied to make room, and a copy into it would land
    // on whatever its writers put inside under the source's name. Anything
    // else there (a link, a FIFO) is replaced, never written through.
    if (exists && (S_ISDIR(at.st_mode) || (at.st_dev == from.st_dev && at.st_ino == from.st_ino))) {
        return false;
    }
    const bool keep = mode < 0 && exists && S_ISREG(at.st_mode);
    const mode_t made = mode < 0 ? from.st_mode & 0777 : static_cast<mode_t>(mode);
    return WriteWhole(szDst, made, keep ? &at : nullptr, [&src, mode](int out) {
        if (mode >= 0 && fchmod(out, static_cast<mode_t>(mode)) != 0) {
            return false;
        }
        char buf[64 * 1024];
        for (;;) {
            errno = 0;
            const size_t n = qvx::ReadFull(src.get(), buf, sizeof buf);
            const bool end = n < sizeof buf;
            if ((end && errno != 0) || !qvx::WriteAll(out, buf, n)) {
                return false;
            }
            if (end) {
                return true;
            }
        }
    });
}

}  // namespace ea
