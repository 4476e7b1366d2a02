#include "qvx/held_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <vector>

#include "qvx/path_guard.h"

namespace qvx {

namespace {

int LockWaiting(int fd, int how)
{
    int rc;
    while ((rc = flock(fd, how)) != 0 && errno == EINTR) {
    }
    return rc;
}

}  // namespace

Fd CreateHeld(int dirfd, const char* name, mode_t mode)
{
    Fd fd(openat(dirfd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_LARGEFILE, mode));
    if (!fd) {
        return fd;
    }
    // Between the create and the lock another process may have found the
    // file unlocked, taken it for a leftover and removed it.
    struct stat st {};
    if (LockWaiting(fd.get(), LOCK_EX) != 0 || fstat(fd.get(), &st) != 0) {
        const int err = errno;
        unlinkat(dirfd, name, 0);
        errno = err;
        return Fd();
    }
    if (st.st_nlink == 0) {
        errno = EAGAIN;
        return Fd();
    }
    return fd;
}

Fd TakeUnheld(int dirfd, const char* name, bool wait)
{
    Fd fd(openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_LARGEFILE));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0) {
        return Fd();
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return Fd();
    }
    if (LockWaiting(fd.get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        return Fd();
    }
    // Still the same file at the name: not removed and made anew meanwhile.
    struct stat now {};
    if (fstatat(dirfd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        errno = ENOENT;
        return Fd();
    }
    return fd;
}

int RemoveUnheld(int dirfd, const std::function<bool(std::string_view)>& match, const char* what)
{
    int removed = 0;
    Dir dir = OpenDirNoFollow(".", dirfd);
    if (!dir) {
        return 0;
    }
    while (const dirent* e = readdir(dir.get())) {
        if (!match(e->d_name)) {
            continue;
        }
        Fd held = TakeUnheld(dirfd, e->d_name);
        if (held && unlinkat(dirfd, e->d_name, 0) == 0) {
            removed++;
            syslog(LOG_NOTICE, "%s:%d removed %s, %s", __FILE_NAME__, __LINE__, e->d_name, what);
        }
    }
    return removed;
}

namespace {

constexpr std::string_view kGuardSuffix = ".lock";

// The pid that a name of the work of stem carries, or "" for any other name.
std::string_view WorkIdOf(std::string_view name, std::string_view stem, const std::vector<std::string_view>& suffixes)
{
    if (name.size() <= stem.size() + 1 || name.substr(0, stem.size()) != stem || name[stem.size()] != '.') {
        return {};
    }
    name.remove_prefix(stem.size() + 1);
    size_t digits = 0;
    while (digits < name.size() && isdigit(static_cast<unsigned char>(name[digits])) != 0) {
        digits++;
    }
    const std::string_view tail = name.substr(digits);
    const bool known =
        tail.empty() || tail == kGuardSuffix || std::find(suffixes.begin(), suffixes.end(), tail) != suffixes.end();
    return digits > 0 && digits <= 10 && known ? name.substr(0, digits) : std::string_view();
}

}  // namespace

Fd HoldGuard(int dirfd, const char* name)
{
    for (int tries = 0; tries < 100; tries++) {
        Fd guard = CreateHeld(dirfd, name, 0644);
        if (guard || (errno != EEXIST && errno != EAGAIN)) {
            return guard;
        }
        if (errno == EEXIST) {
            guard = TakeUnheld(dirfd, name, true);
            if (guard) {
                return guard;
            }
            if (errno != ENOENT) {
                unlinkat(dirfd, name, 0);  // anything but a file at the name
            }
        }
    }
    return Fd();
}

void RemoveUnheldWork(int dirfd, std::string_view stem, const std::vector<std::string_view>& suffixes,
                      const std::function<void(const std::string&)>& remove, const char* what)
{
    std::vector<std::string> ids;
    {
        Dir dir = OpenDirNoFollow(".", dirfd);
        if (!dir) {
            return;
        }
        while (const dirent* e = readdir(dir.get())) {
            const std::string_view id = WorkIdOf(e->d_name, stem, suffixes);
            if (!id.empty()) {
                ids.emplace_back(id);
            }
        }
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const std::string& id : ids) {
        const std::string work = std::string(stem) + "." + id;
        const std::string guard = work + std::string(kGuardSuffix);
        Fd held = TakeUnheld(dirfd, guard.c_str());
        if (!held && errno == ENOENT) {
            held = CreateHeld(dirfd, guard.c_str(), 0644);
        }
        if (!held) {
            continue;  // a live maker's
        }
        remove(work);
        unlinkat(dirfd, guard.c_str(), 0);
        syslog(LOG_NOTICE, "%s:%d removed %s, %s", __FILE_NAME__, __LINE__, work.c_str(), what);
    }
}

}  // namespace qvx
