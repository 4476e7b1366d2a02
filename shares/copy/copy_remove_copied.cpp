// The source of a whole directory copy giving up what the copy carried, and
// nothing else: a move must not lose what the copy passed over.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "copy_internal.h"
#include "core/err.h"
#include "qvx/path_guard.h"
#include "qvx/remove_tree.h"
#include "shares/ea.h"
#include "storage/fs.h"

namespace {

// The indexers hear of the whole folder once, from the caller.
const int kNoNotice[2] = {0, 0};

// The entry's kind as the copy saw it: DT_REG, DT_DIR or another.
int KindOf(int fd, const struct dirent* ent)
{
    if (ent->d_type != DT_UNKNOWN) {
        return ent->d_type;
    }
    struct stat st;
    if (fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return DT_UNKNOWN;
    }
    return S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
}

class Pruner {
public:
    Pruner(int srcType, int rootFd) : srcType_(srcType), fs_(rootFd) {}

    // Empties the folder open as dir (path: its name for the metadata calls)
    // of what the copy carried; true when nothing at all is left in it.
    // Another file system mounted below is not entered.
    bool Prune(DIR* dir, const std::string& path)
    {
        const int fd = dirfd(dir);
        // Metadata companions to remove with each entry: "._" files beside
        // it, or streams in an "@eaDir" that only some folders have.
        struct stat st;
        const bool meta = srcType_ == FS_TYPE_VFAT || srcType_ == FS_TYPE_NTFS ||
                          (srcType_ != FS_TYPE_HFSPLUS && fstatat(fd, TENV_EA_DIR, &st, AT_SYMLINK_NOFOLLOW) == 0);
        // Folders that stay and counted their own entries.
        std::vector<std::string> counted;
        while (const struct dirent* ent = readdir(dir)) {
            if (qvx::shares::copy::Skipped(ent->d_name)) {
                continue;
            }
            const int kind = KindOf(fd, ent);
            const std::string sub = path + "/" + ent->d_name;
            if (kind == DT_REG) {
                if (unlinkat(fd, ent->d_name, 0) != 0) {
                    TLIBC_LOG_ERR("failed to remove(%s), reason=[(%d)%m]", sub.c_str(), errno);
                } else if (meta) {
                    TENVEARemove(sub.c_str(), srcType_, kNoNotice);
                }
            } else if (kind == DT_DIR) {
                qvx::Dir child = qvx::OpenDirNoFollow(ent->d_name, fd);
                if (!child || !fs_.Holds(dirfd(child.get()))) {
                    continue;
                }
                if (!Prune(child.get(), sub)) {
                    counted.emplace_back(ent->d_name);
                    continue;
                }
                child.reset();
                if (unlinkat(fd, ent->d_name, AT_REMOVEDIR) == 0 && meta) {
                    TENVEARemove(sub.c_str(), srcType_, kNoNotice);
                }
            }
        }
        // What is left: every entry but the folders that counted theirs.
        rewinddir(dir);
        bool empty = true;
        while (const struct dirent* ent = readdir(dir)) {
            const std::string name = ent->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            empty = false;
            bool own = false;
            for (const std::string& c : counted) {
                own = own || c == name;
            }
            left_ += own ? 0 : 1;
        }
        return empty;
    }

    int Left() const { return left_; }

private:
    int srcType_;
    qvx::OneFileSystem fs_;
    int left_ = 0;
};

}  // namespace

namespace qvx::shares {

int RemoveCopied(const char* szDir, int srcType)
{
    qvx::Dir dir = qvx::OpenDirNoFollow(szDir);
    if (!dir) {
        return -1;
    }
    Pruner pruner(srcType, dirfd(dir.get()));
    if (pruner.Prune(dir.get(), szDir)) {
        dir.reset();
        if (rmdir(szDir) != 0) {
            TLIBC_LOG_ERR("failed to remove(%s), reason=[(%d)%m]", szDir, errno);
        }
    }
    return pruner.Left();
}

}  // namespace qvx::shares
