// A file's resource fork on HFS+: the file held for the call, root and the
// owner-execute bit for its length, and the fork reached through the file
// held.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "core/err.h"
#include "ea_internal.h"

namespace ea {

bool ForkAccess::Open(bool logStat)
{
    // Never through a link and never waiting on a FIFO: anyone who writes to
    // the folder can put a link to root's file, or anything else, at the
    // name at any moment. The file is held from here on, whatever its mode,
    // and the bit is set and put back on it alone.
    if (held_ < 0) {
        fd_.reset(open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    }
    if (File() < 0 || fstat(File(), &st_) != 0) {
        const int err = errno;
        fd_.reset();
        if (logStat) {
            errno = err;
            TLIBC_LOG_ERR("Fail to stat(%s). %m", path_.c_str());
        }
        errno = err;
        TLIBC_ERR_SET(err == ENOENT || err == ELOOP ? TLIBC_ERR_NOENT : TLIBC_ERR_STAT);
        return false;
    }
    // Only a regular file has a fork; a folder or anything else has none.
    if (!S_ISREG(st_.st_mode)) {
        fd_.reset();
        errno = S_ISDIR(st_.st_mode) ? ENOENT : EINVAL;
        TLIBC_ERR_SET(TLIBC_ERR_NOENT);
        return false;
    }
    mode_ = st_.st_mode & 07777;
    if ((mode_ & S_IXUSR) != 0) {
        return true;
    }
    if (!euid_.Enter()) {
        const int err = errno;
        fd_.reset();
        TLIBC_LOG_ERR("Fail to seteuid(0). %m");
        errno = err;
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return false;
    }
    if (fchmod(File(), mode_ | S_IXUSR) != 0) {
        const int err = errno;
        fd_.reset();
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

qvx::Fd ForkAccess::Fork(int flags)
{
    // The driver's "FILE/rsrc" of the file held, reached through its open
    // descriptor rather than its name.
    const std::string held = "/proc/self/fd/" + std::to_string(File()) + "/rsrc";
    qvx::Fd rsrc(open(held.c_str(), flags | O_CLOEXEC));
    if (!rsrc) {
        const int err = errno;
        TLIBC_LOG_ERR("Fail to open(%s). %m", ForkPath().c_str());
        errno = err;
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return rsrc;
    }
    // Used only while the name still shows the file held: one put in its
    // place meanwhile (a link, another file) is another's, and the call is
    // not for that one.
    struct stat now;
    if (held_ < 0 && (lstat(path_.c_str(), &now) != 0 || now.st_dev != st_.st_dev || now.st_ino != st_.st_ino)) {
        rsrc.reset();
        TLIBC_LOG_ERR("Fail to open(%s). the file was replaced", ForkPath().c_str());
        errno = ENOENT;
        TLIBC_ERR_SET(TLIBC_ERR_NOENT);
    }
    return rsrc;
}

bool ForkAccess::Close()
{
    int err = errno;
    bool ok = true;
    if (chmoded_) {
        chmoded_ = false;
        if (fchmod(File(), mode_) != 0) {
            TLIBC_LOG_ERR("Fail to chmod. %m");
            ok = false;
        }
    }
    fd_.reset();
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
