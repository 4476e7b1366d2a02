#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "core/lock.h"
#include "qvx/raii.h"
#include "lock/lock_table.h"

// Opens a lock file for reading; NULL when it cannot be opened or is not a
// regular file (a FIFO planted there would otherwise block every locker).
static FILE* OpenLockFile(const char* path)
{
    qvx::Fd fd(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return nullptr;
    }
    FILE* fp = fdopen(fd.get(), "r");
    if (fp != nullptr) {
        fd.release();
    }
    return fp;
}

// Gives back what one attempt took: rows opened in it are released, rows that
// were held already lose the count the attempt added.
static void RollBack(unsigned opened, unsigned counted)
{
    for (TLIB_FILE_LOCK* row = g_fileLocks; row->bit != 0; row++) {
        if (opened & row->bit) {
            qvx::lock::Release(row);
        } else if (counted & row->bit) {
            row->refcount--;
        }
    }
}

enum class Attempt { Taken, Busy, Refused };

static Attempt TryOnce(unsigned bits, int op)
{
    unsigned opened = 0;
    unsigned counted = 0;
    for (TLIB_FILE_LOCK* row = g_fileLocks; row->bit != 0; row++) {
        if (!(bits & row->bit)) {
            continue;
        }
        if (row->fp != nullptr) {
            row->refcount++;
            counted |= row->bit;
            // A shared lock is never silently taken for an exclusive one.
            if ((row->mode & LOCK_SH) && (op & LOCK_EX)) {
                TLIBC_LOG_ERR("%s is held shared, exclusive asked", row->path);
                RollBack(opened, counted);
                return Attempt::Refused;
            }
            continue;
        }
        row->fp = OpenLockFile(row->path);
        if (row->fp == nullptr) {
            RollBack(opened, counted);
            return Attempt::Busy;
        }
        row->refcount = 1;
        opened |= row->bit;
        if (flock(fileno(row->fp), op) != 0) {
            RollBack(opened, counted);
            return Attempt::Busy;
        }
        row->mode = op;
    }
    return Attempt::Taken;
}

int TLIBCFileLock(int request, int timeoutSec)
{
    if (TLIBIFileLockCheckDir() != 0) {
        return -1;
    }
    unsigned bits = static_cast<unsigned>(request) & ~static_cast<unsigned>(TLIBC_LOCK_OP_MASK);
    int op = request & TLIBC_LOCK_OP_MASK;
    long attempts = timeoutSec > 0 ? static_cast<long>(timeoutSec) * 20 + 1 : 1;
    for (long i = 0; i < attempts; i++) {
        switch (TryOnce(bits, op)) {
        case Attempt::Taken:
            return 0;
        case Attempt::Refused:
            return TLIBC_ERR_SET(TLIBC_ERR_LOCK), -1;
        case Attempt::Busy:
            break;
        }
        if (i + 1 < attempts) {
            usleep(50000);
        }
    }
    TLIBC_LOG_ERR("cannot take the locks 0x%X", bits);
    return TLIBC_ERR_SET(TLIBC_ERR_LOCK), -1;
}
