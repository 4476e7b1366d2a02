// Temporary copies of edited files (and other private files of a write):
// made exclusively, locked while they live, and removed by the next maker of
// the same kind when the process that made one was killed before it could
// clean up.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "conf/conf_internal.h"
#include "core/err.h"
#include "qvx/held_file.h"
#include "qvx/path_guard.h"

namespace qvx::conf {

namespace {

// "<base>.~" and six letters or digits follow the file's own name.
constexpr std::string_view kMark = ".~";
constexpr size_t kSuffixLen = 6;
constexpr char kSuffixChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string Suffix()
{
    static std::atomic<uint64_t> counter{0};
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t v = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 30) ^
                 (static_cast<uint64_t>(getpid()) << 40) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    // splitmix64: neighbouring inputs give unrelated names.
    v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
    v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
    v ^= v >> 31;
    std::string s(kSuffixLen, 'X');
    for (char& c : s) {
        c = kSuffixChars[v % (sizeof(kSuffixChars) - 1)];
        v /= sizeof(kSuffixChars) - 1;
    }
    return s;
}

// The names a maker removes when no process holds them: an editor's copies
// are the prefix and exactly the six letters or digits it adds, so that a
// file the user named "<file>.~old" stays; a named family (exact false) is
// every name that begins with its prefix.
bool IsLeftoverName(std::string_view name, std::string_view prefix, bool exact)
{
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) {
        return false;
    }
    if (!exact) {
        return true;
    }
    if (name.size() != prefix.size() + kSuffixLen) {
        return false;
    }
    for (char c : name.substr(prefix.size())) {
        if (strchr(kSuffixChars, c) == nullptr || c == '\0') {
            return false;
        }
    }
    return true;
}

// Removes the files of the directory whose names are leftovers of prefix and
// that no live process holds: a live maker keeps its file locked, and a
// killed one's lock went with it. The number removed.
int RemoveLeftovers(DIR* dir, std::string_view prefix, bool exact)
{
    return RemoveUnheld(
        dirfd(dir), [prefix, exact](std::string_view name) { return IsLeftoverName(name, prefix, exact); },
        "left by a write that did not finish");
}

std::string_view BaseOf(std::string_view path)
{
    size_t slash = path.rfind('/');
    return path.substr(slash == std::string_view::npos ? 0 : slash + 1);
}

}  // namespace

std::string DirOf(const std::string& file)
{
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

int RemoveLeftoverCopies(const std::string& prefix)
{
    // An empty name part would take every file of the folder for a leftover.
    TLIBC_CHECK_ARG(!BaseOf(prefix).empty(), -1);
    Dir dir(opendir(DirOf(prefix).c_str()));
    return dir ? RemoveLeftovers(dir.get(), BaseOf(prefix), false) : 0;
}

bool CopiesExist(const std::string& prefix)
{
    std::string_view base = BaseOf(prefix);
    Dir dir(base.empty() ? nullptr : opendir(DirOf(prefix).c_str()));
    while (dir) {
        const dirent* e = readdir(dir.get());
        if (e == nullptr) {
            break;
        }
        if (IsLeftoverName(e->d_name, base, false)) {
            return true;
        }
    }
    return false;
}

int TempCopy::Make(const std::string& file, mode_t mode) { return MakeNamed(file + std::string(kMark), true, mode); }

int TempCopy::MakeAt(const std::string& prefix, mode_t mode) { return MakeNamed(prefix, false, mode); }

int TempCopy::MakeIn(int dirfd, const std::string& name, mode_t mode)
{
    Remove();
    in_ = false;
    TLIBC_CHECK_ARG(!name.empty() && name.find('/') == std::string::npos, -1);
    if (name.size() + kMark.size() + kSuffixLen >= 4096) {
        TLIBC_LOG_ERR("temporary name of %s too long", name.c_str());
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    dir_ = OpenDirNoFollow(".", dirfd);
    if (!dir_) {
        TLIBC_LOG_ERR("folder of %s cannot be held, errno=%d/%m", name.c_str(), errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    in_ = true;
    const std::string prefix = name + std::string(kMark);
    RemoveLeftovers(dir_.get(), prefix, true);
    return Create(prefix, mode);
}

int TempCopy::MakeNamed(const std::string& prefix, bool exact, mode_t mode)
{
    Remove();
    in_ = false;
    TLIBC_CHECK_ARG(!BaseOf(prefix).empty(), -1);
    if (prefix.size() + kSuffixLen >= 4096) {
        TLIBC_LOG_ERR("temporary name of %s too long", prefix.c_str());
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    dir_.reset(opendir(DirOf(prefix).c_str()));
    if (dir_) {
        RemoveLeftovers(dir_.get(), BaseOf(prefix), exact);
    }
    return Create(prefix, mode);
}

int TempCopy::Create(const std::string& prefix, mode_t mode)
{
    for (int tries = 0; tries < 100; tries++) {
        std::string name = prefix;
        name.append(Suffix());
        fd_ = CreateHeld(dirFd(), name.c_str(), mode);
        if (!fd_) {
            // EAGAIN: another maker took the new file for a leftover.
            if (errno == EEXIST || errno == EAGAIN) {
                continue;
            }
            TLIBC_LOG_ERR("creating %s failed, errno=%d/%m", name.c_str(), errno);
            return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
        }
        made_ = {};
        fstat(fd_.get(), &made_);
        name_ = std::move(name);
        return 0;
    }
    TLIBC_LOG_ERR("no free temporary name for %s", prefix.c_str());
    return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
}

void TempCopy::Remove()
{
    fd_.reset();
    if (!name_.empty()) {
        unlinkat(dirFd(), name_.c_str(), 0);
        name_.clear();
    }
}

void TempCopy::SyncDir(const std::string& file)
{
    if (!dir_) {
        dir_.reset(opendir(DirOf(file).c_str()));
    }
    // The new file is in place already: a directory that cannot be synced only
    // weakens durability, so it is logged and not reported as a failure.
    if (!dir_ || fsync(dirfd(dir_.get())) != 0) {
        TLIBC_LOG_ERR("fsync of the directory of %s failed, errno=%d/%m", file.c_str(), errno);
    }
}

}  // namespace qvx::conf
