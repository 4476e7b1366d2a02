// The System V semaphores the appliance's processes share as locks: a set of
// one semaphore, 1 (free) when made, taken with -1 and given back with +1.
#pragma once

#include <cerrno>
#include <ctime>
#include <sys/ipc.h>
#include <sys/sem.h>

namespace qvx {

// The id of the set of key, made exclusively with mode 0600 and the value 1
// when it does not exist yet. A set is a lock only while root alone can take,
// give back or set it: an existing set is taken only when it is root's
// (owner and creator root, no group or other rights); another's (made first,
// or open to all) is removed and the set made again, over and over for up
// to 5 seconds when its maker keeps making it anew. The making and the
// first value are one step under a lock file of the core's lock folder
// (store lock "semaphore.<key in hex>"), so a set found never operated on
// and at 0 is one whose maker died between the two: once no maker holds
// that lock, the set gets its value here. -1 (errno set) on failure.
int SemGetOrCreate(key_t key);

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

// SemStep with a limit of seconds on the wait: a signal that interrupts it
// does not restart the full time, only what is left of it. false with errno
// (EAGAIN when the time ran out).
inline bool SemStepTimed(int id, short delta, long seconds)
{
    struct sembuf op = {0, delta, SEM_UNDO};
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long deadline = (static_cast<long long>(now.tv_sec) + seconds) * 1000000000LL + now.tv_nsec;
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long left = deadline - (static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        if (left < 0) {
            left = 0;
        }
        struct timespec wait = {static_cast<time_t>(left / 1000000000LL), static_cast<long>(left % 1000000000LL)};
        if (semtimedop(id, &op, 1, &wait) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

}  // namespace qvx
