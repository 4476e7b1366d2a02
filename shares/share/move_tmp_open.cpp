// The moves' staging folder "@tmp", held open: root's and writable by no one
// else, so that nobody can put a link or a folder of their own where a copy
// is staged or a folder is moved aside.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "shares/share_move.h"
#include "storage/err.h"

namespace {

int MkdirCode(int err)
{
    return err == ENOSPC  ? static_cast<int>(TLIBC_ERR_DISK_FULL)
           : err == EROFS ? static_cast<int>(TLIBC_ERR_ROFS)
                          : static_cast<int>(TENV_ERR_MKDIR);
}

}  // namespace

namespace qvx::shares {

qvx::Fd MoveTmpOpen(int parentFd, const char* szParent, MoveTmp how)
{
    const std::string path = std::string(szParent) + "/" TENV_SHARE_TMP_DIR;
    struct stat st;
    const bool made = how != MoveTmp::kOpen && mkdirat(parentFd, TENV_SHARE_TMP_DIR, 0755) == 0;
    if (!made && how != MoveTmp::kOpen && errno != EEXIST) {
        const int err = errno;
        TLIBC_LOG_ERR("Failed to mkdir [%s], errno=%d/%m", path.c_str(), err);
        return TLIBC_ERR_SET(MkdirCode(err)), qvx::Fd();
    }
    qvx::Fd fd(openat(parentFd, TENV_SHARE_TMP_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || fstat(fd.get(), &st) != 0) {
        const int err = errno;
        TLIBC_LOG_ERR("Failed to mkdir [%s], errno=%d/%m", path.c_str(), err);
        return TLIBC_ERR_SET(err == ENOENT ? static_cast<int>(TENV_ERR_MKDIR) : MkdirCode(err)), qvx::Fd();
    }
    // A folder another user made there is theirs, not the staging folder.
    if (st.st_uid != geteuid()) {
        TLIBC_LOG_ERR("Failed to mkdir [%s], owned by uid %u", path.c_str(), static_cast<unsigned>(st.st_uid));
        return TLIBC_ERR_SET(TENV_ERR_MKDIR), qvx::Fd();
    }
    // Older systems made it open to all: it is closed to others now.
    const mode_t mode = made ? 0755 : (st.st_mode & 07777 & ~static_cast<mode_t>(022)) | 0700;
    if ((made || (st.st_mode & 022) != 0) && fchmod(fd.get(), mode) != 0) {
        const int err = errno;
        TLIBC_LOG_ERR("Failed to mkdir [%s], errno=%d/%m", path.c_str(), err);
        return TLIBC_ERR_SET(MkdirCode(err)), qvx::Fd();
    }
    return fd;
}

}  // namespace qvx::shares
