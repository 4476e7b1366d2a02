// The one recursive removal: a folder and all it holds, as "rm -rf" takes
// it, but never through a link and never into another file system mounted
// below it.
#include "qvx/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/err.h"
#include "qvx/io.h"
#include "qvx/mount_table.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"

namespace qvx {

namespace {

// The mount points strictly below root (a real path), from the whole mount
// table: one missed would be entered. False when the table cannot be read.
bool MountPointsBelow(const std::string& root, std::vector<std::string>* pOut)
{
    std::vector<MountEntry> table;
    if (!ReadMountTable(&table)) {
        return false;
    }
    for (MountEntry& e : table) {
        if (Covers(root, e.mountPoint) && !Covers(e.mountPoint, root)) {
            pOut->push_back(std::move(e.mountPoint));
        }
    }
    return true;
}

// The mount id the kernel shows for fd in /proc/self/fdinfo ("mnt_id:\t25"
// on a line of its own).
bool FdinfoMountId(int fd, unsigned long long* pId)
{
    const std::string name = "/proc/self/fdinfo/" + std::to_string(fd);
    Fd info(open(name.c_str(), O_RDONLY | O_CLOEXEC));
    char buf[512];
    const size_t n = info ? ReadFull(info.get(), buf, sizeof buf - 1) : 0;
    buf[n] = '\0';
    const char* line = strstr(buf, "\nmnt_id:\t");
    if (line == nullptr) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    *pId = strtoull(line + 9, &end, 10);
    return errno == 0 && end != line + 9 && *end == '\n';
}

}  // namespace

OneFileSystem::OneFileSystem(int rootFd)
{
    bool mountRoot = false;
    known_ = MountOf(rootFd, &mount_, &mountRoot);
    if (!known_) {
        TLIBC_LOG_ERR("the mount of a folder to walk cannot be told: nothing below it is entered");
    }
}

bool OneFileSystem::Holds(int fd)
{
    unsigned long long id = 0;
    bool mountRoot = false;
    // A folder that is a mount's root lies on that mount, never on the root's.
    return known_ && MountOf(fd, &id, &mountRoot) && id == mount_ && !mountRoot;
}

bool OneFileSystem::MountOf(int fd, unsigned long long* pId, bool* pMountRoot)
{
    if (byStatx_) {
        struct statx stx {};
        const int rc = statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &stx);
        if (rc == 0 && (stx.stx_mask & STATX_MNT_ID) != 0) {
            *pId = stx.stx_mnt_id;
            *pMountRoot = (stx.stx_attributes & stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
            return true;
        }
        if (rc != 0 && errno != ENOSYS) {
            return false;
        }
        byStatx_ = false;  // a kernel older than the mount id of statx
    }
    *pMountRoot = false;
    return FdinfoMountId(fd, pId);
}

int MountBelow(const char* path, std::string* pMount)
{
    std::string real;
    if (path == nullptr || !RealPath(path, &real)) {
        return 0;  // no folder there: nothing is below it
    }
    std::vector<std::string> mounts;
    if (!MountPointsBelow(real, &mounts)) {
        TLIBC_LOG_ERR("the mount table cannot be read: what is mounted below %s is not known", path);
        return -1;
    }
    if (mounts.empty()) {
        return 0;
    }
    if (pMount != nullptr) {
        *pMount = mounts.front();
    }
    return 1;
}

namespace {

// Empties a folder walking down and up again with one folder open at a
// time, as deep as the tree goes (a descriptor for each level would run out
// long before a tree a user can make does). Each folder is read once, when
// the walk comes in: what is no folder goes then, and the names of its
// folders are kept for the walk to go down into one by one. Going up opens
// ".." and checks that it is the folder the walk came from: a folder moved
// away meanwhile ends the walk rather than lead it elsewhere.
class TreeRemoval {
public:
    // root: the path of the folder open at rootFd, for the log.
    TreeRemoval(const char* root, int rootFd) : fs_(rootFd), path_(root) {}

    // Empties the folder open at fd (taken over); true when nothing is left
    // in it.
    bool Empty(int fd)
    {
        Dir dir(fdopendir(fd));
        if (!dir) {
            close(fd);
            return false;
        }
        if (!Enter(dir.get(), "")) {
            return false;
        }
        for (;;) {
            Level& level = levels_.back();
            if (level.next < level.folders.size()) {
                const std::string name = level.folders[level.next++];
                const int child =
                    openat(dirfd(dir.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) {
                    level.emptied = level.emptied && errno == ENOENT;
                    continue;
                }
                if (!fs_.Holds(child)) {
                    close(child);
                    level.emptied = false;
                    continue;
                }
                dir.reset(fdopendir(child));
                if (!dir) {
                    close(child);
                    return false;
                }
                path_ += "/" + name;
                if (!Enter(dir.get(), name)) {
                    return false;
                }
                continue;
            }
            // Every entry of this level taken: up again, and the folder goes.
            const Level done = std::move(levels_.back());
            levels_.pop_back();
            if (levels_.empty()) {
                return done.emptied;
            }
            Level& up = levels_.back();
            struct stat st;
            const int parent = openat(dirfd(dir.get()), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (parent < 0 || fstat(parent, &st) != 0 || st.st_dev != up.dev || st.st_ino != up.ino) {
                if (parent >= 0) {
                    close(parent);
                }
                TLIBC_LOG_ERR("%s moved while it was emptied", path_.c_str());
                return false;
            }
            dir.reset(fdopendir(parent));
            if (!dir) {
                close(parent);
                return false;
            }
            path_.resize(up.pathLen);
            if (!done.emptied ||
                (unlinkat(dirfd(dir.get()), done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)) {
                up.emptied = false;
            }
        }
    }

private:
    struct Level {
        dev_t dev;
        ino_t ino;
        std::string name;  // in the folder above
        size_t pathLen;
        std::vector<std::string> folders;  // to go down into
        size_t next;
        bool emptied;
    };

    // Reads the folder the walk came into (named name in the one above)
    // once: everything but a folder is unlinked (a link goes as a link: what
    // it leads to stays), and its folders are noted. False when it cannot be
    // read.
    bool Enter(DIR* dir, const std::string& name)
    {
        struct stat st;
        if (fstat(dirfd(dir), &st) != 0) {
            return false;
        }
        levels_.push_back({st.st_dev, st.st_ino, name, path_.size(), {}, 0, true});
        Level& level = levels_.back();
        const int at = dirfd(dir);
        errno = 0;
        while (const struct dirent* ent = readdir(dir)) {
            const char* entry = ent->d_name;
            if (strcmp(entry, ".") == 0 || strcmp(entry, "..") == 0) {
                continue;
            }
            bool isDir = ent->d_type == DT_DIR;
            if (ent->d_type == DT_UNKNOWN) {
                isDir = fstatat(at, entry, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (isDir) {
                level.folders.emplace_back(entry);
            } else if (unlinkat(at, entry, 0) != 0 && errno != ENOENT) {
                level.emptied = false;
            }
            errno = 0;
        }
        if (errno != 0) {
            level.emptied = false;
        }
        return true;
    }

    OneFileSystem fs_;
    std::string path_;  // of the folder the walk is in
    std::vector<Level> levels_;
};

}  // namespace

namespace {

// Links followed at most on the way to a tree, as the kernel's own lookup does.
constexpr int kMaxLinks = 40;

// The names of path in order, empty ones (doubled or trailing slashes) left out.
void PushNames(std::deque<std::string>* todo, std::string_view path)
{
    std::deque<std::string> names;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        if (slash != 0) {
            names.emplace_back(path.substr(0, slash));
        }
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    todo->insert(todo->begin(), names.begin(), names.end());
}

// Whether a link in the folder dir may be followed: only root could have put
// it there, so it still leads where root meant when the walk reads it.
bool LinkTrusted(const struct stat& dir, const struct stat& link)
{
    const bool othersWrite = (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return dir.st_uid == 0 && (!othersWrite || ((dir.st_mode & S_ISVTX) != 0 && link.st_uid == 0));
}

// Empties and removes the folder named name in the folder open at parentFd
// (path for the log); with recorded, only while it is that folder (device and
// inode) when opened and when its name goes. True when it is gone.
bool RemoveFolderAt(int parentFd, const std::string& name, const char* path, const struct stat* recorded)
{
    const auto isRecorded = [recorded](const struct stat& st) {
        return recorded == nullptr || (st.st_dev == recorded->st_dev && st.st_ino == recorded->st_ino);
    };
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT || (recorded != nullptr && (errno == ENOTDIR || errno == ELOOP));
    }
    struct stat st;
    const bool seen = fstat(fd, &st) == 0;
    if (!seen || !isRecorded(st)) {
        close(fd);
        if (seen) {
            TLIBC_LOG_ERR("%s is no longer the folder to remove: left as it is", path);
        }
        return seen;
    }
    // Judged by the folder opened, whatever stands at the name by now.
    TreeRemoval removal(path, fd);
    if (!removal.Empty(fd)) {
        TLIBC_LOG_ERR("%s is not removed whole: what lies on another file system, or cannot go, stays", path);
        return false;
    }
    if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    return !isRecorded(st) || unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// What stands at name in the folder open at parentFd (path for the log)
// removed: a folder with all it holds on its mount, anything else unlinked.
bool RemoveNameAt(int parentFd, const std::string& name, const char* path)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        TLIBC_LOG_ERR("%s names no tree to remove", path);
        return false;
    }
    struct stat st;
    if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(st.st_mode)) {
        return unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT;
    }
    return RemoveFolderAt(parentFd, name, path, nullptr);
}

}  // namespace

Fd OpenParent(const char* path, std::string* pLast)
{
    std::deque<std::string> todo;
    PushNames(&todo, path);
    Fd at(open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    int links = 0;
    while (at && todo.size() > 1) {
        const std::string name = std::move(todo.front());
        todo.pop_front();
        if (name == ".") {
            continue;
        }
        Fd next(openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next) {
            at = std::move(next);
            continue;
        }
        struct stat link {};
        struct stat dir {};
        if (fstatat(at.get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) {
            return Fd();  // errno of the look, or of the open (ENOTDIR)
        }
        if (fstat(at.get(), &dir) != 0 || !LinkTrusted(dir, link) || ++links > kMaxLinks) {
            TLIBC_LOG_ERR("%s: the link %s on the way lies where others may write, not followed", path, name.c_str());
            errno = EPERM;
            return Fd();
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlinkat(at.get(), name.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) {
            errno = n < 0 ? errno : ENAMETOOLONG;
            return Fd();
        }
        target.resize(static_cast<size_t>(n));
        if (target[0] == '/') {
            at.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        PushNames(&todo, target);
    }
    *pLast = todo.empty() ? std::string() : todo.front();
    return at;
}

bool RemoveTree(const char* szPath)
{
    if (szPath == nullptr || szPath[0] == '\0') {
        return false;
    }
    // Acted on through the folder that holds it, reached without a link
    // others may have planted; "/", "." and ".." are never a tree to remove.
    std::string name;
    const Fd parent = OpenParent(szPath, &name);
    if (!parent) {
        return errno == ENOENT;
    }
    return RemoveNameAt(parent.get(), name, szPath);
}

bool RemoveTreeAt(int parentFd, const std::string& name) { return RemoveNameAt(parentFd, name, name.c_str()); }

bool RemoveRecordedTree(int parentFd, const std::string& name, int heldFd)
{
    struct stat held;
    struct stat st;
    if (fstat(heldFd, &held) != 0) {
        return false;
    }
    if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (st.st_dev != held.st_dev || st.st_ino != held.st_ino) {
        TLIBC_LOG_ERR("%s is no longer what was put there to remove: left as it is", name.c_str());
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        return unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT;
    }
    return RemoveFolderAt(parentFd, name, name.c_str(), &st);
}

}  // namespace qvx
