// The folder where the file index keeps a share's database and queue.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/err.h"
#include "index_internal.h"
#include "qvx/path_guard.h"
#include "qvx/remove_tree.h"
#include "shares/ea.h"

namespace qvx::shares {

qvx::Fd IndexCompanionOpen(const std::string& dir, bool make)
{
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == dir.size()) {
        errno = EINVAL;
        return qvx::Fd();
    }
    const std::string eaDir = dir.substr(0, slash);
    const std::string name = dir.substr(slash + 1);
    // Two rounds: what someone puts at the name again right after it was
    // replaced is not fought over.
    for (int round = 0; round < 2; ++round) {
        qvx::Fd up = qvx::OpenFolderNoLinks(eaDir.c_str());
        if (!up && (errno != ENOENT || !make)) {
            const int err = errno;
            TLIBC_ERR_SET(TLIBC_ERR_OPEN);
            errno = err;
            return qvx::Fd();
        }
        if (up) {
            qvx::Fd fd(openat(up.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            const int err = errno;
            if (fd && fstat(fd.get(), &st) == 0 && st.st_uid == 0) {
                return fd;
            }
            if (!make) {
                // Another's folder holds nothing of root's.
                TLIBC_ERR_SET(TLIBC_ERR_OPEN);
                errno = fd ? EPERM : err;
                return qvx::Fd();
            }
            if (fd) {
                TLIBC_LOG_ERR("%s was made by uid %u: taken away", dir.c_str(), static_cast<unsigned>(st.st_uid));
                if (!qvx::RemoveTree(dir.c_str())) {
                    TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
                    return qvx::Fd();
                }
            } else if (err != ENOENT && unlinkat(up.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
                // A link or file in its place goes, never followed.
                TLIBC_LOG_ERR("Failed to remove %s %m", dir.c_str());
                TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
                return qvx::Fd();
            }
        }
        if (EAMkdir(1, dir.c_str()) != 0) {
            return qvx::Fd();
        }
    }
    TLIBC_LOG_ERR("%s is not root's", dir.c_str());
    TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
    errno = EPERM;
    return qvx::Fd();
}

}  // namespace qvx::shares
