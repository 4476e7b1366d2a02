// The source of a whole directory copy giving up what the copy carried, as
// the copy carried it, and nothing else: a move must not lose what the copy
// passed over, nor what was written or changed after the copy read it.
#include <cerrno>
#include <cstring>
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

// The entry a companion in "@eaDir" belongs to: its own folder bears the
// entry's name, a stream the name and "@" and the stream's.
std::string OwnerName(const std::string& companion)
{
    for (const char* stream : {TENV_EA_RESOURCE, TENV_EA_STREAM}) {
        const std::string tail = std::string("@") + stream;
        if (companion.size() > tail.size() &&
            companion.compare(companion.size() - tail.size(), tail.size(), tail) == 0) {
            return companion.substr(0, companion.size() - tail.size());
        }
    }
    return companion;
}

// Every entry of a folder but "." and "..".
int CountEntries(DIR* dir)
{
    rewinddir(dir);
    int n = 0;
    while (const struct dirent* ent = readdir(dir)) {
        n += strcmp(ent->d_name, ".") != 0 && strcmp(ent->d_name, "..") != 0 ? 1 : 0;
    }
    return n;
}

class Pruner {
public:
    Pruner(int srcType, int rootFd, const qvx::shares::CopyCarried& carried)
        : srcType_(srcType), ext_(srcType == FS_TYPE_EXT3), fs_(rootFd), carried_(carried)
    {}

    // Empties the folder open as dir (path: its name for the metadata calls)
    // of what the copy carried; the number of entries left in it (a folder that stays counts what it holds, not itself).
    // Another file system mounted below is not entered.
    int Prune(DIR* dir, const std::string& path)
    {
        const int fd = dirfd(dir);
        // Companions of the other file systems go by path with each entry:
        // "._" files beside it, or streams in an "@eaDir" that only some
        // folders have.
        struct stat st;
        const bool meta =
            !ext_ && (srcType_ == FS_TYPE_VFAT || srcType_ == FS_TYPE_NTFS ||
                      (srcType_ != FS_TYPE_HFSPLUS && fstatat(fd, TENV_EA_DIR, &st, AT_SYMLINK_NOFOLLOW) == 0));
        int left = 0;
        // Folders that stay counted their own entries.
        std::vector<std::string> counted;
        while (const struct dirent* ent = readdir(dir)) {
            if (qvx::shares::copy::Skipped(ent->d_name) || fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !carried_.Holds(st)) {
                continue;
            }
            const std::string sub = path + "/" + ent->d_name;
            // The companions beside the entry are reached through the folder
            // held here: a folder on the path may be flipped for a link.
            const std::string heldPath = "/proc/self/fd/" + std::to_string(fd) + "/" + ent->d_name;
            if (S_ISREG(st.st_mode)) {
                if (unlinkat(fd, ent->d_name, 0) != 0) {
                    TLIBC_LOG_ERR("failed to remove(%s), reason=[(%d)%m]", sub.c_str(), errno);
                } else if (meta) {
                    TENVEARemove(heldPath.c_str(), srcType_, kNoNotice);
                }
                continue;
            }
            qvx::Dir child = qvx::OpenDirNoFollow(ent->d_name, fd);
            struct stat held;
            if (!child || fstat(dirfd(child.get()), &held) != 0 || held.st_ino != st.st_ino ||
                !fs_.Holds(dirfd(child.get()))) {
                continue;
            }
            const int below = Prune(child.get(), sub);
            if (below > 0) {
                left += below;
                counted.emplace_back(ent->d_name);
                continue;
            }
            child.reset();
            if (unlinkat(fd, ent->d_name, AT_REMOVEDIR) == 0 && meta) {
                TENVEARemove(heldPath.c_str(), srcType_, kNoNotice);
            }
        }
        if (ext_) {
            PruneCompanions(fd, path);
        }
        // What is left: every entry but the folders that counted theirs.
        left += CountEntries(dir) - static_cast<int>(counted.size());
        return left;
    }

private:
    // The companions the copy carried, in the folder's "@eaDir", of the
    // entries that went; the "@eaDir" too once empty.
    void PruneCompanions(int fd, const std::string& path)
    {
        struct stat st;
        qvx::Dir ea = qvx::OpenDirNoFollow(TENV_EA_DIR, fd);
        if (!ea || fstat(dirfd(ea.get()), &st) != 0 || !carried_.Holds(st)) {
            return;
        }
        const int eaFd = dirfd(ea.get());
        while (const struct dirent* ent = readdir(ea.get())) {
            const std::string name = ent->d_name;
            if (name == "." || name == ".." || fstatat(fd, OwnerName(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
                fstatat(eaFd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !carried_.Holds(st)) {
                continue;  // its entry stays, or it is no companion the copy carried
            }
            if (S_ISREG(st.st_mode)) {
                unlinkat(eaFd, ent->d_name, 0);
                continue;
            }
            qvx::Dir own = qvx::OpenDirNoFollow(ent->d_name, eaFd);
            struct stat held;
            if (!own || fstat(dirfd(own.get()), &held) != 0 || held.st_ino != st.st_ino) {
                continue;
            }
            while (const struct dirent* e = readdir(own.get())) {
                if (fstatat(dirfd(own.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                    carried_.Holds(st)) {
                    unlinkat(dirfd(own.get()), e->d_name, 0);
                }
            }
            own.reset();
            unlinkat(eaFd, ent->d_name, AT_REMOVEDIR);
        }
        ea.reset();
        if (unlinkat(fd, TENV_EA_DIR, AT_REMOVEDIR) != 0 && errno != ENOTEMPTY && errno != EEXIST) {
            TLIBC_LOG_ERR("failed to remove(%s/%s), reason=[(%d)%m]", path.c_str(), TENV_EA_DIR, errno);
        }
    }

    int srcType_;
    bool ext_;
    qvx::OneFileSystem fs_;
    const qvx::shares::CopyCarried& carried_;
};

}  // namespace

namespace qvx::shares {

int RemoveCopied(const char* szDir, int srcType, const CopyCarried& carried)
{
    qvx::Dir dir = qvx::OpenDirNoFollow(szDir);
    struct stat st;
    if (!dir || fstat(dirfd(dir.get()), &st) != 0) {
        return -1;
    }
    // A folder the copy did not walk gives up nothing, and stays.
    if (!carried.Holds(st)) {
        const int n = CountEntries(dir.get());
        return n > 0 ? n : 1;
    }
    Pruner pruner(srcType, dirfd(dir.get()), carried);
    const int left = pruner.Prune(dir.get(), szDir);
    if (left == 0) {
        dir.reset();
        if (rmdir(szDir) != 0) {
            TLIBC_LOG_ERR("failed to remove(%s), reason=[(%d)%m]", szDir, errno);
            return 1;
        }
    }
    return left;
}

}  // namespace qvx::shares
