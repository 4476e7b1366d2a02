// The record of what a copy carried: one fixed-size entry per file and
// folder, so that a share of millions of files costs tens of megabytes, not a
// string per file.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

#include "copy_internal.h"
#include "qvx/io.h"
#include "storage/fs.h"

namespace qvx::shares {

namespace {

// A folder's size and change time move with every entry made or removed in
// it, the prune's own removals included: only its identity counts.
constexpr uint64_t kFolder = UINT64_MAX;

constexpr int64_t kSecond = 1000000000;

int64_t Ns(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * kSecond + t.tv_nsec; }

int64_t ChangeNs(const struct stat& st) { return Ns(st.st_ctim); }

int64_t CoarseNow()
{
    struct timespec t {};
    clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return Ns(t);
}

// The tick of the clock a file's change times are kept in, in nanoseconds:
// FAT keeps two seconds; a file system of whole seconds (ext inodes of 128
// bytes, HFS+) never shows a fraction, one of finer times shows one (a
// change that fell on a whole second is then taken for whole seconds: the
// safe side).
int64_t TickOf(const struct stat& st, int srcType)
{
    if (srcType == FS_TYPE_VFAT) {
        return 2 * kSecond;
    }
    return st.st_ctim.tv_nsec == 0 ? kSecond : 1;
}

// Waits until the clock is past the tick that ends at next, when that tick
// is the clock's own (a change time further ahead, from a clock set back
// since, is not waited for), for one tick at most (and a little more: the
// coarse clock moves a step at a time); a clock that stands still or went
// back leaves it false.
bool WaitPast(int64_t next, int64_t tick)
{
    struct timespec res {};
    clock_getres(CLOCK_REALTIME_COARSE, &res);
    const int64_t slack = 2 * Ns(res) + 10000000;
    if (next - CoarseNow() > tick + slack) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(tick + slack);
    for (int64_t now = CoarseNow(); now < next; now = CoarseNow()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds(0)) {
            return false;
        }
        const int64_t step = std::min<int64_t>(next - now + Ns(res), left.count());
        const struct timespec pause = {static_cast<time_t>(step / kSecond), static_cast<long>(step % kSecond)};
        nanosleep(&pause, nullptr);
    }
    return true;
}

// Whether the two descriptors hold the same size bytes from the start.
bool SameBytes(int a, int b, off_t size)
{
    std::vector<char> x(65536), y(65536);
    for (off_t at = 0; at < size;) {
        const size_t n = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(x.size()), size - at));
        if (!qvx::ReadAllAt(a, x.data(), n, at) || !qvx::ReadAllAt(b, y.data(), n, at) ||
            memcmp(x.data(), y.data(), n) != 0) {
            return false;
        }
        at += static_cast<off_t>(n);
    }
    return true;
}

}  // namespace

struct timespec CopyCarried::ReadStart()
{
    struct timespec t {};
    clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return t;
}

bool CopyCarried::ReadWhole(int in, const struct stat& before, const struct timespec& began, int srcType,
                            const std::function<qvx::Fd()>& openCopy, struct stat* pRead)
{
    if (fstat(in, pRead) != 0 || !Same(before, *pRead)) {
        return false;
    }
    // Git's rule for racy entries: a change made from the read on has a
    // change time in the read's tick or later, so only one strictly before
    // that tick proves the bytes read are the file's.
    const int64_t tick = TickOf(*pRead, srcType);
    const int64_t changed = ChangeNs(*pRead) / tick;
    if (changed < Ns(began) / tick) {
        return true;
    }
    // Once that tick has passed, a change made from then on shows: the
    // bytes are read again and compared with the copy's.
    if (!WaitPast((changed + 1) * tick, tick)) {
        return false;
    }
    const qvx::Fd copy = openCopy();
    struct stat copied, again;
    return copy && fstat(copy.get(), &copied) == 0 && S_ISREG(copied.st_mode) && copied.st_size == pRead->st_size &&
           SameBytes(in, copy.get(), pRead->st_size) && fstat(in, &again) == 0 && Same(*pRead, again);
}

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
