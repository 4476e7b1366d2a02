#include "root_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"

namespace storage_file {

qvx::File OpenForReading(const char* path, qvx::Opened* how)
{
    qvx::Fd fd;
    const qvx::Opened opened = qvx::OpenRegular(path, O_RDONLY, qvx::Trust::kRootOnly, &fd);
    if (how != nullptr) {
        *how = opened;
    }
    if (opened != qvx::Opened::kOk) {
        return qvx::File();
    }
    qvx::File fp(fdopen(fd.get(), "r"));
    if (fp) {
        fd.release();
    } else if (how != nullptr) {
        *how = qvx::Opened::kFailed;
    }
    return fp;
}

int ReadByName(const char* path, const std::function<int(const char* szName)>& read)
{
    qvx::Fd fd;
    if (qvx::OpenRegular(path, O_RDONLY, qvx::Trust::kRootOnly, &fd) != qvx::Opened::kOk) {
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    const std::string name = "/proc/self/fd/" + std::to_string(fd.get());
    return read(name.c_str());
}

bool IsRootsFile(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && qvx::Trusted(st, qvx::Trust::kRootOnly);
}

qvx::Fd OpenOrMake(const char* path, int flags)
{
    flags &= O_ACCMODE | O_APPEND;
    // Two rounds: what another plants again right after the unlink is not
    // fought over.
    for (int round = 0; round < 2; ++round) {
        qvx::Fd fd;
        switch (qvx::OpenOrMakeRegular(path, flags, 0644, qvx::Trust::kRootOnly, &fd)) {
        case qvx::Opened::kOk:
            return fd;
        case qvx::Opened::kLink:
        case qvx::Opened::kUntrusted:
            // The sticky /tmp lets root unlink what another planted; what
            // it pointed at, or held, is left alone.
            if (unlink(path) != 0 && errno != ENOENT) {
                TLIBC_LOG_ERR("failed to unlink %s, errno=%m", path);
                return qvx::Fd();
            }
            break;
        case qvx::Opened::kNotRegular:
            errno = EINVAL;
            return qvx::Fd();
        case qvx::Opened::kAbsent:
        case qvx::Opened::kFailed:
            return qvx::Fd();
        }
    }
    errno = EEXIST;
    return qvx::Fd();
}

bool OwnFolder(const char* path, mode_t mode)
{
    const bool made = mkdir(path, mode) == 0;
    if (!made && errno != EEXIST) {
        TLIBC_LOG_ERR("Failed to mkdir : %s , errno=%m", path);
        return false;
    }
    qvx::Fd fd(open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0) {
        const int e = errno == ELOOP ? ENOTDIR : errno;
        TLIBC_LOG_ERR("%s is no folder of root's, errno=%m", path);
        errno = e;
        return false;
    }
    if (!made && qvx::Trusted(st, qvx::Trust::kRootOnly)) {
        return true;
    }
    if (!made) {
        TLIBC_LOG_ERR("%s was not root's alone (owner %u, mode %04o): taken over", path,
                      static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    }
    // The umask cut the mode of a folder just made; one taken over loses
    // its owner's and others' rights before anything goes in.
    if ((!made && fchown(fd.get(), 0, 0) != 0) || fchmod(fd.get(), mode) != 0) {
        TLIBC_LOG_ERR("Failed to make %s root's alone, errno=%m", path);
        return false;
    }
    return true;
}

}  // namespace storage_file
