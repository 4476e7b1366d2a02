// What a cache (a key/value database file built from a source file) records
// of each source beside the whole-second "#TENV@SYNC@TIME" records that other
// programs read: the file's state to the nanosecond, its size and identity,
// so that a change made within the second of the last build is seen.
#pragma once

#include <sys/stat.h>

#include "core/bdb.h"

namespace qvx::bdb {

struct SourceProof {
    struct stat st;  // the source as the cache saw it
    // False when a later change could leave st as it is: the file system
    // keeps whole seconds and the source changed in the second it was taken.
    // A file the cache's own writer has just written from the cache, under
    // the cache's lock, is settled as it stands.
    bool settled;
};

// The source's state, taken before it is read (through fd when it is not
// -1, else by path). False, with errno, when it cannot be stat'ed.
bool SourceProofTake(const char* path, int fd, SourceProof* out);
// Records the proof in db under a key of the source's own; 0, or -1 with the
// database's code.
int SourceProofSet(TLIBBDB* db, const char* path, const SourceProof& proof);
// True when db holds a settled proof of path that st, the source as it is
// now, matches; false for any difference, or when there is none.
bool SourceProofHolds(TLIBBDB* db, const char* path, const struct stat& st);

}  // namespace qvx::bdb
