#include "qvx/held_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>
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

// A file is made beside its name first, as "<name>.held.<pid>.<n>", locked,
// and only then linked to its name.
constexpr std::string_view kAsideMark = ".held.";

// The name a file made aside is for, or "" when name is no such file.
std::string_view AsideFor(std::string_view name)
{
    const size_t mark = name.rfind(kAsideMark);
    if (mark == std::string_view::npos || mark == 0) {
        return {};
    }
    const std::string_view tail = name.substr(mark + kAsideMark.size());
    const size_t dot = tail.find('.');
    auto digits = [](std::string_view t) {
        return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dot == std::string_view::npos || !digits(tail.substr(0, dot)) || !digits(tail.substr(dot + 1))) {
        return {};
    }
    return name.substr(0, mark);
}

// The file locked before it has the name anyone looks for.
Fd CreateLockedAside(int dirfd, const char* name, mode_t mode, std::string* aside)
{
    static unsigned counter = 0;
    for (int tries = 0; tries < 100; tries++) {
        *aside =
            std::string(name) + std::string(kAsideMark) + std::to_string(getpid()) + "." + std::to_string(++counter);
        Fd fd(openat(dirfd, aside->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_LARGEFILE, mode));
        if (!fd) {
            if (errno == EEXIST) {
                continue;  // one a killed process of the same pid left
            }
            return fd;
        }
        // A sweep of what killed makers left may take it before the lock:
        // then it is gone, and the link below finds nothing to link.
        if (LockWaiting(fd.get(), LOCK_EX) != 0) {
            return Fd();  // left to the next sweep
        }
        return fd;
    }
    errno = EEXIST;
    return Fd();
}

// Where no second name can be linked (a file system without hard links): made
// at its name and locked at once. A sweep may take it in between; then it
// is found unlinked.
Fd CreateAtName(int dirfd, const char* name, mode_t mode)
{
    Fd fd(openat(dirfd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_LARGEFILE, mode));
    if (!fd) {
        return fd;
    }
    struct stat st {};
    if (LockWaiting(fd.get(), LOCK_EX) != 0 || fstat(fd.get(), &st) != 0) {
        return Fd();  // left to the next sweep: the name may be another's now
    }
    if (st.st_nlink == 0) {
        errno = EAGAIN;
        return Fd();
    }
    return fd;
}

}  // namespace

Fd CreateHeld(int dirfd, const char* name, mode_t mode)
{
    // A file that shows at its name is locked already: a sweep never finds a
    // live maker's new file unlocked and takes it for a leftover.
    for (;;) {
        std::string aside;
        Fd fd = CreateLockedAside(dirfd, name, mode, &aside);
        if (!fd) {
            return errno == ENAMETOOLONG ? CreateAtName(dirfd, name, mode) : Fd();
        }
        const int linked = linkat(dirfd, aside.c_str(), dirfd, name, 0);
        const int err = errno;
        unlinkat(dirfd, aside.c_str(), 0);
        if (linked == 0) {
            return fd;
        }
        if (err == ENOENT) {
            continue;  // swept away before its lock
        }
        if (err == EPERM || err == EOPNOTSUPP || err == EMLINK) {
            return CreateAtName(dirfd, name, mode);
        }
        errno = err;
        return Fd();
    }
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
        // One made aside for a name that matches is a file of the same kind
        // whose maker was killed before it had its name: it goes unlogged.
        const std::string_view forName = AsideFor(e->d_name);
        const bool aside = !forName.empty();
        if (!match(aside ? forName : std::string_view(e->d_name))) {
            continue;
        }
        Fd held = TakeUnheld(dirfd, e->d_name);
        if (held && unlinkat(dirfd, e->d_name, 0) == 0 && !aside) {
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
            // A guard is a regular file of its maker's user: another user's
            // file at the name (planted where others can write) guards no
            // maker's work, and is neither waited for (its planter may hold
            // a lock on it for ever) nor taken; it goes, as anything else
            // that is no regular file does. A maker's own guard is unlinked
            // only by its holder.
            struct stat st {};
            if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                (!S_ISREG(st.st_mode) || st.st_uid != geteuid())) {
                unlinkat(dirfd, name, 0);
                continue;
            }
            guard = TakeUnheld(dirfd, name, true);
            if (guard) {
                return guard;
            }
        }
    }
    return Fd();
}

namespace {

// Whether any name of the work is there now.
bool WorkExists(int dirfd, const std::string& work, const std::vector<std::string_view>& suffixes)
{
    struct stat st {};
    if (fstatat(dirfd, work.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return true;
    }
    for (std::string_view suffix : suffixes) {
        if (fstatat(dirfd, (work + std::string(suffix)).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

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
            const std::string_view forName = AsideFor(e->d_name);
            if (!forName.empty()) {
                // A guard a killed maker made but never linked: unlogged.
                Fd aside = WorkIdOf(forName, stem, suffixes).empty() ? Fd() : TakeUnheld(dirfd, e->d_name);
                if (aside) {
                    unlinkat(dirfd, e->d_name, 0);
                }
                continue;
            }
            const std::string_view id = WorkIdOf(e->d_name, stem, suffixes);
            if (!id.empty()) {
                ids.emplace_back(id);
            }
        }
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // What was listed is only a hint: each work is judged again now. Its
    // guard held by no live process (taken here, or made here when it has
    // none) means its maker is gone: a live one holds its guard from before
    // it makes the work until after the work is gone, and a guard shows at
    // its name only once it is locked.
    for (const std::string& id : ids) {
        const std::string work = std::string(stem) + "." + id;
        const std::string guard = work + std::string(kGuardSuffix);
        Fd held = TakeUnheld(dirfd, guard.c_str());
        if (!held) {
            // No guard: a maker from before there were guards, or a live one
            // between its calls, which has no work then.
            if (errno != ENOENT || !WorkExists(dirfd, work, suffixes)) {
                continue;
            }
            held = CreateHeld(dirfd, guard.c_str(), 0644);
            if (!held) {
                continue;  // a live maker's, made meanwhile
            }
        }
        const bool found = WorkExists(dirfd, work, suffixes);
        if (found) {
            remove(work);
        }
        // Only the holder unlinks a guard, and the name still holds this one.
        unlinkat(dirfd, guard.c_str(), 0);
        if (found) {
            syslog(LOG_NOTICE, "%s:%d removed %s, %s", __FILE_NAME__, __LINE__, work.c_str(), what);
        }
    }
}

}  // namespace qvx
