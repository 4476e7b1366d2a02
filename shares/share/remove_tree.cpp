// The one recursive removal of the shares: a folder and all it holds, as
// "rm -rf" takes it, but never through a link and never into another file
// system mounted below it (a folder of the volume bound there, a tmpfs, a
// remote or image mount): what those hold is someone else's.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/err.h"
#include "core/szlist.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "shares_internal.h"
#include "storage/fs.h"

namespace qvx::shares {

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
    SzList list(1024);
    if (!list || TENVFSPathEnum(nullptr, list.addr()) != 0) {
        TLIBC_LOG_ERR("the mount table cannot be read: nothing below %s is entered", root_.c_str());
        return false;
    }
    for (int i = 0; i < list.get()->nItem; ++i) {
        const char* mp = TLIBCSzListGet(list.get(), i);
        if (Covers(root_, mp) && !Covers(mp, root_)) {
            mounts_.emplace_back(mp);
        }
    }
    return true;
}

namespace {

// Empties a folder walking down and up again with one folder open at a
// time, as deep as the tree goes (a descriptor for each level would run out
// long before a tree a user can make does). Going up opens ".." and checks
// that it is the folder the walk came from: a folder moved away meanwhile
// ends the walk rather than lead it elsewhere.
class TreeRemoval {
public:
    TreeRemoval(const std::string& root, dev_t dev) : fs_(root, dev), path_(root) {}

    // Empties the folder open at fd; true when nothing is left in it.
    bool Empty(int fd)
    {
        struct stat st;
        Dir dir(fdopendir(fd));
        if (!dir) {
            close(fd);
            return false;
        }
        if (fstat(dirfd(dir.get()), &st) != 0) {
            return false;
        }
        levels_.push_back({st.st_dev, st.st_ino, "", path_.size(), {}, true});
        for (;;) {
            int child = -1;
            std::string name;
            if (!Scan(dir.get(), &child, &name)) {
                return false;
            }
            if (child >= 0) {
                dir.reset(fdopendir(child));
                if (!dir || fstat(dirfd(dir.get()), &st) != 0) {
                    if (!dir) {
                        close(child);
                    }
                    return false;
                }
                path_ += "/" + name;
                levels_.push_back({st.st_dev, st.st_ino, name, path_.size(), {}, true});
                continue;
            }
            // Nothing more to take at this level.
            const Level done = levels_.back();
            levels_.pop_back();
            if (levels_.empty()) {
                return done.emptied;
            }
            Level& up = levels_.back();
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
            if (!done.emptied || (unlinkat(dirfd(dir.get()), done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)) {
                up.kept.insert(done.name);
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
        std::set<std::string> kept;  // what stays: entries read again are passed over
        bool emptied;
    };

    // Reads the folder from its start: everything but a folder is unlinked
    // (a link goes as a link: what it leads to stays), and the first folder
    // that lies on the file system is opened into *child (named *name) for
    // the walk to go down into; -1 there when none is left. False when the
    // folder cannot be read.
    bool Scan(DIR* dir, int* child, std::string* name)
    {
        Level& level = levels_.back();
        const int at = dirfd(dir);
        errno = 0;
        while (const struct dirent* ent = readdir(dir)) {
            const char* entry = ent->d_name;
            if (strcmp(entry, ".") == 0 || strcmp(entry, "..") == 0 || level.kept.count(entry) != 0) {
                continue;
            }
            bool isDir = ent->d_type == DT_DIR;
            if (ent->d_type == DT_UNKNOWN) {
                struct stat st;
                isDir = fstatat(at, entry, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (!isDir) {
                if (unlinkat(at, entry, 0) != 0 && errno != ENOENT) {
                    level.kept.insert(entry);
                    level.emptied = false;
                }
                continue;
            }
            const int fd = openat(at, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && fs_.Holds(fd, path_ + "/" + entry)) {
                *child = fd;
                *name = entry;
                return true;
            }
            if (fd >= 0 || errno != ENOENT) {
                level.kept.insert(entry);
                level.emptied = false;
            }
            if (fd >= 0) {
                close(fd);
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

}  // namespace qvx::shares
