// The process-wide table of named lock files.
#pragma once

#include <sys/stat.h>

#include <cstdio>

#include "qvx/raii.h"

// One row: the open lock file (NULL while this process does not hold it), its
// path, its bit, how many times this process took it, and the flock operation
// it was taken with.
struct TLIB_FILE_LOCK {
    FILE* fp;
    const char* path;
    unsigned bit;
    int refcount;
    int mode;
};

#define TLIBC_LOCK_DIR "/tmp/lock"

// 28 rows, ended by a row whose bit is 0.
extern TLIB_FILE_LOCK g_fileLocks[];

// Releases the row's flock and closes its file; 0, or -1 when either fails
// (the row is cleared in any case).
namespace qvx::lock {
int Release(TLIB_FILE_LOCK* row);

// The lock folder and every lock file in it are the caller's (root's) alone:
// the folder 0700, each file 0600 of one link, so that no other user can
// open a lock file at all (flock needs no more than a descriptor for
// reading, and a shared lock held for ever would block every writer).

// Whether st (lstat of a lock file) shows it as it must be: nothing to do.
bool LockFilePlain(const struct stat& st);
// Opens the lock file at path, made when missing, without following a link
// or blocking on a FIFO; one found wider is narrowed on its descriptor, one
// of another owner or of more links is replaced. Invalid with errno.
Fd OpenLockFile(const char* path);
}  // namespace qvx::lock
