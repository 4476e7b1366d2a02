#include <cerrno>
#include <sys/ipc.h>
#include <sys/sem.h>

#include "core/err.h"
#include "qvx/sem.h"

namespace {

// Whether the set is root's alone: made and owned by root, with no rights
// for anyone else. Anyone else could take it without giving it back, set
// its value, or keep it at 0 for ever.
bool RootsAlone(int id, struct semid_ds* ds)
{
    union {
        int val;
        struct semid_ds* buf;
    } arg;
    arg.buf = ds;
    return semctl(id, 0, IPC_STAT, arg) == 0 && ds->sem_perm.uid == 0 && ds->sem_perm.cuid == 0 &&
           (ds->sem_perm.mode & 077) == 0;
}

}  // namespace

namespace qvx {

int SemGetOrCreate(key_t key)
{
    // A few rounds: another may make a set of the key again between its
    // removal and the making here.
    for (int round = 0; round < 4; ++round) {
        int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
        if (id >= 0) {
            if (semctl(id, 0, SETVAL, 1) == 0) {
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
        id = semget(key, 1, 0);
        if (id < 0) {
            if (errno == ENOENT) {
                continue;  // removed meanwhile
            }
            return -1;
        }
        struct semid_ds ds = {};
        if (RootsAlone(id, &ds)) {
            return id;
        }
        TLIBC_LOG_ERR("semaphore set 0x%x was not root's alone (owner %u, creator %u, mode %04o): made again",
                      static_cast<unsigned>(key), static_cast<unsigned>(ds.sem_perm.uid),
                      static_cast<unsigned>(ds.sem_perm.cuid), static_cast<unsigned>(ds.sem_perm.mode & 0777));
        if (semctl(id, 0, IPC_RMID) != 0 && errno != EINVAL && errno != EIDRM) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

}  // namespace qvx
