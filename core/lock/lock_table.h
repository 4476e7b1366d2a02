// The process-wide table of named lock files.
#pragma once

#include <cstdio>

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
}  // namespace qvx::lock
