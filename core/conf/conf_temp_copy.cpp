// Temporary copies of edited files: made exclusively next to the file,
// locked while they live, and removed by the next edit of the same file when
// the editor that made one was killed before it could clean up.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "conf/conf_internal.h"
#include "core/err.h"
#include "qvx/held_file.h"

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

bool IsCopyOf(std::string_view name, std::string_view base)
{
    if (name.size() != base.size() + kMark.size() + kSuffixLen || name.substr(0, base.size()) != base ||
        name.substr(base.size(), kMark.size()) != kMark) {
        return false;
    }
    for (char c : name.substr(base.size() + kMark.size())) {
        if (strchr(kSuffixChars, c) == nullptr || c == '\0') {
            return false;
        }
    }
    return true;
}

std::string DirOf(const std::string& file)
{
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

}  // namespace

int TempCopy::Make(const std::string& file, mode_t mode)
{
    Remove();
    if (file.size() + kMark.size() + kSuffixLen >= 4096) {
        TLIBC_LOG_ERR("temporary name of %s too long", file.c_str());
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    std::string dir = DirOf(file);
    dir_.reset(opendir(dir.c_str()));
    if (dir_) {
        size_t slash = file.rfind('/');
        // A live edit keeps its copy locked, and a killed one's lock went with it.
        const std::string_view base = std::string_view(file).substr(slash == std::string::npos ? 0 : slash + 1);
        RemoveUnheld(
            dirfd(dir_.get()), [base](std::string_view name) { return IsCopyOf(name, base); },
            "the copy of an edit that did not finish");
    }
    for (int tries = 0; tries < 100; tries++) {
        std::string name = file;
        name.append(kMark).append(Suffix());
        fd_ = CreateHeld(AT_FDCWD, name.c_str(), mode);
        if (!fd_) {
            // EAGAIN: another edit took the new copy for a leftover.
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
    TLIBC_LOG_ERR("no free temporary name for %s", file.c_str());
    return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
}

void TempCopy::Remove()
{
    fd_.reset();
    if (!name_.empty()) {
        unlink(name_.c_str());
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
