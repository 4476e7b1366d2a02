#include "root_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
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

namespace {

// Whether what stands at path (not followed) is another user's.
bool Anothers(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0 && st.st_uid != 0;
}

}  // namespace

qvx::Fd OpenOrMake(const char* path, int flags)
{
    flags &= O_ACCMODE | O_APPEND;
    // Two rounds: what another plants again right after it went is not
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
        case qvx::Opened::kFailed:
            // A folder does not open for writing at all.
            if (errno != EISDIR) {
                return qvx::Fd();
            }
            [[fallthrough]];
        case qvx::Opened::kNotRegular:
            // A folder or FIFO another made would fail every call: it goes
            // aside whole. Root's own is no file of this name to take.
            if (!Anothers(path)) {
                errno = EINVAL;
                return qvx::Fd();
            }
            if (!MoveAside(path)) {
                return qvx::Fd();
            }
            break;
        case qvx::Opened::kAbsent:
            return qvx::Fd();
        }
    }
    errno = EEXIST;
    return qvx::Fd();
}

bool OwnFolder(const char* path, mode_t mode)
{
    // Two rounds: what another makes again right after it went aside is
    // not fought over.
    for (int round = 0; round < 2; ++round) {
        const bool made = mkdir(path, mode) == 0;
        if (!made && errno != EEXIST) {
            TLIBC_LOG_ERR("Failed to mkdir : %s , errno=%m", path);
            return false;
        }
        qvx::Fd fd(open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!fd || fstat(fd.get(), &st) != 0) {
            const int e = errno == ELOOP ? ENOTDIR : errno;
            if (e == ENOTDIR && Anothers(path)) {
                TLIBC_LOG_ERR("%s is another's and no folder: moved aside", path);
                if (!MoveAside(path)) {
                    return false;
                }
                continue;
            }
            TLIBC_LOG_ERR("%s is no folder of root's, errno=%m", path);
            errno = e;
            return false;
        }
        if (made) {
            // The umask cut the mode of a folder just made.
            if (fchmod(fd.get(), mode) != 0) {
                TLIBC_LOG_ERR("Failed to make %s root's alone, errno=%m", path);
                return false;
            }
            return true;
        }
        if (qvx::Trusted(st, qvx::Trust::kRootOnly)) {
            return true;
        }
        // What another could put in it (a FIFO at the map's name, a folder
        // at a lock's) cannot be told from what root put there: the whole
        // folder goes aside, and root's own is made anew.
        TLIBC_LOG_ERR("%s was not root's alone (owner %u, mode %04o): moved aside", path,
                      static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
        if (!MoveAside(path)) {
            return false;
        }
    }
    TLIBC_LOG_ERR("%s is made again by another as it goes aside: not taken", path);
    errno = EEXIST;
    return false;
}

bool MoveAside(const char* path)
{
    for (int round = 0; round < 8; ++round) {
        uint64_t r = 0;
        if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
            TLIBC_LOG_ERR("failed to move %s aside, errno=%m", path);
            return false;
        }
        char aside[32];
        snprintf(aside, sizeof aside, ".aside.%016llx", static_cast<unsigned long long>(r));
        const std::string to = std::string(path) + aside;
        if (renameat2(AT_FDCWD, path, AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno == ENOENT) {
            return true;  // gone meanwhile: nothing left in the way
        }
        if (errno != EEXIST) {
            break;
        }
    }
    TLIBC_LOG_ERR("failed to move %s aside, errno=%m", path);
    return false;
}

}  // namespace storage_file
