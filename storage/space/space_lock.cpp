#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "root_file.h"
#include "core/err.h"
#include "qvx/raii.h"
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

// Whether key is the key of another lock file of the table that exists.
static bool AnotherLocksKey(key_t key, const char* path)
{
    for (const SpaceLockRow* row = gSpaceLockTable; row->bit != 0; row++) {
        if (strcmp(row->szPath, path) != 0 && ftok(row->szPath, 0) == key) {
            return true;
        }
    }
    return false;
}

// Makes the lock file at path when there is none. Its key is its inode
// number's low 16 bits, and anyone who makes files in /tmp moves the inode
// counter on: a user could bring it to another lock's key just before the
// file is made, and the two locks would be one set. So the file is made
// under a private name first and put at its own only with a key of its own
// (a link, which leaves one made there meanwhile as it is). False (errno
// set) when it could not be made.
static bool MakeLockFile(const char* path)
{
    struct stat st;
    if (lstat(path, &st) == 0 || errno != ENOENT) {
        return true;  // there already: taken or refused as it is
    }
    for (int round = 0; round < 8; ++round) {
        char made[] = "/tmp/space/lock/.making.XXXXXX";
        qvx::Fd fd(mkostemp(made, O_CLOEXEC));
        if (!fd) {
            return false;
        }
        const key_t key = ftok(made, 0);
        const bool own = key != -1 && !AnotherLocksKey(key, path);
        const bool put = own && fchmod(fd.get(), 0644) == 0 && (link(made, path) == 0 || errno == EEXIST);
        const int e = errno;
        unlink(made);
        if (put) {
            return true;
        }
        if (key == -1 || own) {
            errno = e;
            return false;
        }
        TLIBC_LOG_ERR("%s would share its key 0x%x with another lock: made again", path, static_cast<unsigned>(key));
    }
    errno = EEXIST;
    return false;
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
    if (!MakeLockFile(path) || !storage_file::OpenOrMake(path, O_WRONLY)) {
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
