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
    // Never through a link: anyone who writes to the folder can put one in
    // the file's place, and what it leads to would get the bit (and, were
    // the call cut short, keep it).
    if (fchmodat(AT_FDCWD, path_.c_str(), mode_ | S_IXUSR, AT_SYMLINK_NOFOLLOW) != 0) {
        TLIBC_LOG_ERR("Fail to chmod. %m");
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        int err = errno;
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
        if (fchmodat(AT_FDCWD, path_.c_str(), mode_, AT_SYMLINK_NOFOLLOW) != 0) {
            TLIBC_LOG_ERR("Fail to chmod. %m");
            ok = false;
        }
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
