// The whole-file record lock that serialises writers of a stream.
#include <fcntl.h>
#include <unistd.h>

#include "core/err.h"
#include "shares/ea.h"

int TENVEASLockSet(TENV_EAS* pEAS, int lockType)
{
    TLIBC_CHECK_ARG(nullptr != pEAS, -1);
    TLIBC_CHECK_ARG(lockType >= TENV_EAS_LOCK_READ && lockType <= TENV_EAS_UNLOCK, -1);
    struct flock fl {};
    fl.l_type = lockType == TENV_EAS_LOCK_READ ? F_RDLCK : lockType == TENV_EAS_LOCK_WRITE ? F_WRLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_pid = getpid();
    // A second writer fails at once: a caller copying a file must not hang
    // behind another client's metadata update.
    if (fcntl(pEAS->fd, F_SETLK, &fl) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_LOCK);
        return -1;
    }
    pEAS->lockState = lockType;
    return 0;
}
