// The record of what a copy carried: one fixed-size entry per file and
// folder, so that a share of millions of files costs tens of megabytes, not a
// string per file.
#include <algorithm>
#include <sys/stat.h>

#include "copy_internal.h"

namespace qvx::shares {

namespace {

// A folder's size and change time move with every entry made or removed in
// it, the prune's own removals included: only its identity counts.
constexpr uint64_t kFolder = UINT64_MAX;

int64_t ChangeNs(const struct stat& st)
{
    return static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

}  // namespace

bool CopyCarried::Entry::operator<(const Entry& o) const { return ino != o.ino ? ino < o.ino : size < o.size; }

void CopyCarried::Add(const struct stat& st)
{
    Begin(st.st_dev);
    // What lies on another file system is never pruned (the prune stays on
    // the folder's own): nothing to record.
    if (st.st_dev != dev_) {
        return;
    }
    const bool folder = S_ISDIR(st.st_mode);
    entries_.push_back({static_cast<uint64_t>(st.st_ino), folder ? kFolder : static_cast<uint64_t>(st.st_size),
                        folder ? 0 : ChangeNs(st)});
    sorted_ = false;
}

bool CopyCarried::Holds(const struct stat& st) const
{
    if (!begun_ || st.st_dev != dev_ || entries_.empty()) {
        return false;
    }
    if (!sorted_) {
        std::sort(entries_.begin(), entries_.end());
        sorted_ = true;
    }
    const bool folder = S_ISDIR(st.st_mode);
    if (!folder && !S_ISREG(st.st_mode)) {
        return false;
    }
    const Entry want{static_cast<uint64_t>(st.st_ino), folder ? kFolder : static_cast<uint64_t>(st.st_size),
                     folder ? 0 : ChangeNs(st)};
    // A file copied twice (two names of one inode) has two equal entries.
    for (auto it = std::lower_bound(entries_.begin(), entries_.end(), want); it != entries_.end() && !(want < *it);
         ++it) {
        if (it->changeNs == want.changeNs) {
            return true;
        }
    }
    return false;
}

bool CopyCarried::Same(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode &&
           ChangeNs(a) == ChangeNs(b);
}

}  // namespace qvx::shares
