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

class TreeRemoval {
public:
    TreeRemoval(const std::string& root, dev_t dev) : fs_(root, dev) {}

    // Empties the folder open at fd (path its real path); true when nothing
    // is left in it.
    bool Empty(int fd, const std::string& path)
    {
        Dir dir(fdopendir(fd));
        if (!dir) {
            close(fd);
            return false;
        }
        bool emptied = true;
        while (const struct dirent* ent = readdir(dir.get())) {
            const char* name = ent->d_name;
            if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
                continue;
            }
            const int at = dirfd(dir.get());
            bool isDir = ent->d_type == DT_DIR;
            if (ent->d_type == DT_UNKNOWN) {
                struct stat st;
                isDir = fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (!isDir) {
                // A link goes as a link: what it leads to stays.
                emptied = (unlinkat(at, name, 0) == 0 || errno == ENOENT) && emptied;
                continue;
            }
            const std::string below = path + "/" + name;
            const int child = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                emptied = errno == ENOENT && emptied;
                continue;
            }
            if (!fs_.Holds(child, below)) {
                close(child);
                emptied = false;
                continue;
            }
            emptied = Empty(child, below) && (unlinkat(at, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && emptied;
        }
        return emptied;
    }

private:
    OneFileSystem fs_;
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
    if (!removal.Empty(fd, real)) {
        TLIBC_LOG_ERR("%s is not removed whole: what lies on another file system, or cannot go, stays", szPath);
        return false;
    }
    return rmdir(szPath) == 0 || errno == ENOENT;
}

}  // namespace qvx::shares
