#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>

#include "core/err.h"
#include "qvx/sem.h"
#include "qvx/store_lock.h"

namespace {

// The longest a caller waits for another to finish making a set (the making
// is two calls, so a live maker is done long before), and the longest it
// goes on making its own while a user's is made again at the key.
constexpr int kMakeWaitSeconds = 5;

union SemArg {
    int val;
    struct semid_ds* buf;
};

bool Stat(int id, struct semid_ds* ds)
{
    SemArg arg;
    arg.buf = ds;
    return semctl(id, 0, IPC_STAT, arg) == 0;
}

// Whether the set is root's alone: made and owned by root, with no rights
// for anyone else. Anyone else could take it without giving it back, set
// its value, or keep it at 0 for ever.
bool RootsAlone(const struct semid_ds& ds)
{
    return ds.sem_perm.uid == 0 && ds.sem_perm.cuid == 0 && (ds.sem_perm.mode & 077) == 0;
}

// Whether a set root alone could have made is as its maker leaves it between
// the two calls: never operated on, and at 0. (A set once taken has been
// operated on; a made one starts at 1.)
bool Unfinished(int id, const struct semid_ds& ds) { return ds.sem_otime == 0 && semctl(id, 0, GETVAL) == 0; }

double SecondsSince(const struct timespec& start)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// The making of key's set, one step for every caller of this library: the
// lock its makers hold from the create through the first value, which a
// caller that finds the set unfinished waits for.
class MakerLock {
public:
    explicit MakerLock(key_t key) : lock_(Name(key).c_str(), kMakeWaitSeconds) {}
    bool ok() const { return lock_.ok(); }

private:
    static std::string Name(key_t key)
    {
        char name[32];
        snprintf(name, sizeof(name), "semaphore.%08x", static_cast<unsigned>(key));
        return name;
    }
    qvx::StoreLock lock_;
};

}  // namespace

namespace qvx {

int SemGetOrCreate(key_t key)
{
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    // Taken once the set is to be made, made anew or finished: a set found
    // root's and made is taken without it.
    std::optional<MakerLock> making;
    bool logged = false;
    for (;;) {
        if (SecondsSince(start) >= kMakeWaitSeconds) {
            TLIBC_LOG_ERR("semaphore set 0x%x not made in %d seconds: another's kept being made at the key",
                          static_cast<unsigned>(key), kMakeWaitSeconds);
            errno = EEXIST;
            return -1;
        }
        int id = semget(key, 1, 0);
        if (id < 0 && errno != ENOENT) {
            return -1;
        }
        struct semid_ds ds = {};
        if (id >= 0 && !Stat(id, &ds)) {
            continue;  // removed meanwhile
        }
        const bool roots = id >= 0 && RootsAlone(ds);
        if (roots && !Unfinished(id, ds)) {
            return id;
        }
        if (!making) {
            making.emplace(key);
            if (!making->ok()) {
                errno = EAGAIN;
                return -1;
            }
            continue;  // looked at afresh under the lock
        }
        if (roots) {
            // Unfinished while no maker holds the lock: its maker died
            // between the two calls. Nothing has operated on it, so nothing
            // is undone by setting its value.
            SemArg one;
            one.val = 1;
            if (semctl(id, 0, SETVAL, one) != 0) {
                return -1;
            }
            TLIBC_LOG_ERR("semaphore set 0x%x was left at 0 by its maker: given its value", static_cast<unsigned>(key));
            return id;
        }
        if (id >= 0) {
            // Another's set at the key: removed and made anew right after.
            // Its maker may make it again in between, as often as it likes,
            // so this goes on until root's is made, for a while.
            if (!logged) {
                TLIBC_LOG_ERR("semaphore set 0x%x was not root's alone (owner %u, creator %u, mode %04o): made again",
                              static_cast<unsigned>(key), static_cast<unsigned>(ds.sem_perm.uid),
                              static_cast<unsigned>(ds.sem_perm.cuid), static_cast<unsigned>(ds.sem_perm.mode & 0777));
                logged = true;
            }
            if (semctl(id, 0, IPC_RMID) != 0 && errno != EINVAL && errno != EIDRM) {
                return -1;
            }
        }
        id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
        if (id >= 0) {
            SemArg one;
            one.val = 1;
            if (semctl(id, 0, SETVAL, one) == 0) {
                return id;
            }
            const int e = errno;
            semctl(id, 0, IPC_RMID);
            errno = e;
            return -1;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
}

}  // namespace qvx
