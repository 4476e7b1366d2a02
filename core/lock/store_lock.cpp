#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "core/err.h"
#include "core/lock.h"
#include "lock/lock_table.h"
#include "qvx/raii.h"
#include "qvx/store_lock.h"

namespace qvx {

namespace {

// The store locks this process holds: flock belongs to an open file, so a
// second open of the same lock file in this process would wait on itself.
struct Held {
    std::string name;
    Fd fd;
    int count = 0;
};

std::mutex g_mutex;
std::vector<Held> g_held;
pid_t g_owner = 0;

// A forked child inherits the descriptors but is a locker of its own: it
// must wait for its parent's locks like any other process, not join them.
// Closing its copies leaves the parent's locks as they are.
void ForgetInherited()
{
    if (g_owner != getpid()) {
        g_held.clear();
        g_owner = getpid();
    }
}

bool PlainName(const char* name)
{
    return name != nullptr && name[0] != '\0' && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 &&
           strcmp(name, "..") != 0;
}

}  // namespace

StoreLock::StoreLock(const char* name, int timeoutSec)
{
    if (!PlainName(name)) {
        TLIBC_LOG_ERR("bad store lock name [%s]", name != nullptr ? name : "(null)");
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return;
    }
    std::lock_guard<std::mutex> guard(g_mutex);
    ForgetInherited();
    for (size_t i = 0; i < g_held.size(); i++) {
        if (g_held[i].name == name && g_held[i].count > 0) {
            g_held[i].count++;
            slot_ = static_cast<int>(i);
            owner_ = g_owner;
            return;
        }
    }
    // The folder's full check (which also makes the table's lock files)
    // only when it is not plainly there as the caller's own, closed to others;
    // the lock file itself is the caller's alone, 0600.
    struct stat dir;
    const bool plain = lstat(TLIBC_LOCK_DIR, &dir) == 0 && S_ISDIR(dir.st_mode) && dir.st_uid == geteuid() &&
                       (dir.st_mode & 07777) == 0700;
    if (!plain && TLIBIFileLockCheckDir() != 0) {
        return;
    }
    const std::string path = std::string(TLIBC_LOCK_DIR) + "/store." + name;
    Fd fd = lock::OpenLockFile(path.c_str());
    if (!fd) {
        TLIBC_LOG_ERR("cannot open lock file %s, errno=%d", path.c_str(), errno);
        TLIBC_ERR_SET(TLIBC_ERR_LOCK);
        return;
    }
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (errno != EWOULDBLOCK && errno != EINTR) {
            TLIBC_LOG_ERR("flock(%s) failed, errno=%d", path.c_str(), errno);
            TLIBC_ERR_SET(TLIBC_ERR_LOCK);
            return;
        }
        const long long waitedMs = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
        if (waitedMs >= timeoutSec * 1000LL) {
            TLIBC_LOG_ERR("lock %s not taken in %d seconds", path.c_str(), timeoutSec);
            TLIBC_ERR_SET(TLIBC_ERR_LOCK);
            return;
        }
        usleep(2000);
    }
    for (size_t i = 0; i < g_held.size(); i++) {
        if (g_held[i].count == 0) {
            g_held[i] = Held{name, std::move(fd), 1};
            slot_ = static_cast<int>(i);
            owner_ = g_owner;
            return;
        }
    }
    g_held.push_back(Held{name, std::move(fd), 1});
    slot_ = static_cast<int>(g_held.size() - 1);
    owner_ = g_owner;
}

StoreLock::~StoreLock()
{
    if (slot_ < 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(g_mutex);
    if (owner_ != getpid() || g_owner != owner_) {
        return;  // taken by the parent before a fork
    }
    Held& held = g_held[static_cast<size_t>(slot_)];
    if (--held.count == 0) {
        // Closing the only descriptor of the lock file lets the lock go.
        held.fd.reset();
        held.name.clear();
    }
}

}  // namespace qvx
