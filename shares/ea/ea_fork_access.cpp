// Root and the owner-execute bit for the length of a resource-fork call.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "core/err.h"
#include "ea_internal.h"

namespace ea {

bool ForkAccess::Open(bool logStat)
{
    struct stat st;
    if (stat(path_.c_str(), &st) != 0) {
        if (logStat) {
            TLIBC_LOG_ERR("Fail to stat(%s). %m", path_.c_str());
        }
        TLIBC_ERR_SET(errno == ENOENT ? TLIBC_ERR_NOENT : TLIBC_ERR_STAT);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        errno = ENOENT;
        TLIBC_ERR_SET(TLIBC_ERR_NOENT);
        return false;
    }
    mode_ = st.st_mode & 07777;
    if ((mode_ & S_IXUSR) != 0) {
        return true;
    }
    if (!euid_.Enter()) {
        TLIBC_LOG_ERR("Fail to seteuid(0). %m");
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return false;
    }
    // Never through a link, and set and put back on the file held open:
    // anyone who writes to the folder can put a link or another file (root's
    // own) in the file's place at any moment, and that one would get the
    // bit, or this file's mode when it is put back.
    fd_.reset(open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held;
    if (fd_ && (fstat(fd_.get(), &held) != 0 || !S_ISREG(held.st_mode))) {
        fd_.reset();
        errno = EINVAL;
    }
    if (fd_) {
        mode_ = held.st_mode & 07777;
    }
    if (!fd_ || fchmod(fd_.get(), mode_ | S_IXUSR) != 0) {
        int err = errno;
        fd_.reset();
        errno = err;
        TLIBC_LOG_ERR("Fail to chmod. %m");
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        if (!euid_.Restore()) {
            TLIBC_LOG_ERR("Fail to seteuid() back. %m");
        }
        errno = err;
        return false;
    }
    chmoded_ = true;
    return true;
}

bool ForkAccess::Close()
{
    int err = errno;
    bool ok = true;
    if (chmoded_) {
        chmoded_ = false;
        if (fchmod(fd_.get(), mode_) != 0) {
            TLIBC_LOG_ERR("Fail to chmod. %m");
            ok = false;
        }
        fd_.reset();
    }
    if (!euid_.Restore()) {
        TLIBC_LOG_ERR("Fail to seteuid() back. %m");
        ok = false;
    }
    if (ok) {
        errno = err;
    }
    return ok;
}

}  // namespace ea
