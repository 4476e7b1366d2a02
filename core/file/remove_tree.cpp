// The one recursive removal: a folder and all it holds, as "rm -rf" takes
// it, but never through a link and never into another file system mounted
// below it.
#include "qvx/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/err.h"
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

}  // namespace

bool OneFileSystem::Holds(int fd, const std::string& path)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_dev != dev_) {
        return false;
    }
    if (!mountsRead_) {
        mountsRead_ = true;
        mountsKnown_ = ReadMountsBelow();
    }
    if (!mountsKnown_) {
        return false;
    }
    for (const std::string& mp : mounts_) {
        if (Covers(mp, path) && Covers(path, mp)) {
            return false;
        }
    }
    return true;
}

bool OneFileSystem::ReadMountsBelow()
{
    if (!MountPointsBelow(root_, &mounts_)) {
        TLIBC_LOG_ERR("the mount table cannot be read: nothing below %s is entered", root_.c_str());
        return false;
    }
    return true;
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
    TreeRemoval(const std::string& root, dev_t dev) : fs_(root, dev), path_(root) {}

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
                if (!fs_.Holds(child, path_ + "/" + name)) {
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

bool RemoveTree(const char* szPath)
{
    struct stat st;
    if (szPath == nullptr || szPath[0] == '\0') {
        return false;
    }
    if (lstat(szPath, &st) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(st.st_mode)) {
        return unlink(szPath) == 0 || errno == ENOENT;
    }
    std::string real;
    const int fd = open(szPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT;
    }
    struct stat own;
    if (fstat(fd, &own) != 0 || !RealPath(szPath, &real)) {
        close(fd);
        return false;
    }
    TreeRemoval removal(real, own.st_dev);
    if (!removal.Empty(fd)) {
        TLIBC_LOG_ERR("%s is not removed whole: what lies on another file system, or cannot go, stays", szPath);
        return false;
    }
    return rmdir(szPath) == 0 || errno == ENOENT;
}

}  // namespace qvx
