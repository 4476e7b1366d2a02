#include <cerrno>
#include <fcntl.h>
#include <sys/ipc.h>

#include "root_file.h"
#include "core/err.h"
#include "qvx/sem.h"
#include "storage/space_lock.h"

static const char* LockFileOf(int lockBit)
{
    for (const SpaceLockRow* row = gSpaceLockTable; row->bit != 0; row++) {
        if (row->bit == lockBit) {
            return row->szPath;
        }
    }
    return nullptr;
}

int TENVSpaceLock(int lockBit, int timeoutSec)
{
    const char* path = LockFileOf(lockBit);
    if (path == nullptr) {
        TLIBC_LOG_ERR("Invaild Argument (lock bit)=[%d]", lockBit);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // Whoever could write in the folders could unlink a held lock file, and
    // the next caller would lock a new file's semaphore beside the holder.
    if (!storage_file::OwnFolder("/tmp/space", 0755) || !storage_file::OwnFolder("/tmp/space/lock", 0755)) {
        TLIBC_LOG_ERR("failed to fopen(%s), errno=%m", path);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    // Made once and never deleted: the semaphore's key is the file's inode.
    // Never truncated, and only root's own file: a link planted at the name
    // is not followed.
    if (!storage_file::OpenOrMake(path, O_WRONLY)) {
        TLIBC_LOG_ERR("failed to fopen(%s), errno=%m", path);
        TLIBC_LOG_ERR("failed to ftok(%s), errno=%m", path);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    key_t key = ftok(path, 0);
    if (key == -1) {
        TLIBC_LOG_ERR("failed to ftok(%s), errno=%m", path);
        return TLIBC_ERR_SET(TLIBC_ERR_CHILD), -1;
    }
    int semId = qvx::SemGetOrCreate(key);
    if (semId < 0) {
        TLIBC_LOG_ERR("semget fail (%s) errno = %m", path);
        return TLIBC_ERR_SET(TLIBC_ERR_CHILD), -1;
    }
    bool taken = timeoutSec < 0 ? qvx::SemStep(semId, -1) : qvx::SemStepTimed(semId, -1, timeoutSec);
    if (!taken) {
        if (timeoutSec >= 0 && errno == EAGAIN) {
            return TLIBC_ERR_SET(TLIBC_ERR_TIMEOUT), -1;
        }
        TLIBC_LOG_ERR("semop fail semid %X errno = %m\n", semId);
        return TLIBC_ERR_SET(TLIBC_ERR_LOCK), -1;
    }
    return semId;
}
