// The System V semaphores the appliance's processes share as locks: a set of
// one semaphore, 1 (free) when made, taken with -1 and given back with +1.
#pragma once

#include <cerrno>
#include <sys/ipc.h>
#include <sys/sem.h>

namespace qvx {

// The id of the set of key, made with 0666 and the value 1 when it does not
// exist yet; -1 on failure.
inline int SemGetOrCreate(key_t key)
{
    int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
    if (id >= 0) {
        return semctl(id, 0, SETVAL, 1) == 0 ? id : -1;
    }
    return errno == EEXIST ? semget(key, 1, 0666) : -1;
}

// One step of the semaphore with SEM_UNDO (the kernel gives back what a dying
// process held), repeated when a signal interrupts the wait. false with errno.
inline bool SemStep(int id, short delta)
{
    struct sembuf op = {0, delta, SEM_UNDO};
    int ret;
    do {
        ret = semop(id, &op, 1);
    } while (ret != 0 && errno == EINTR);
    return ret == 0;
}

}  // namespace qvx
