// Files that stand for work in progress (a temporary copy, a set of files
// being built): made exclusively and locked (flock) for as long as their
// maker lives. A killed maker's lock goes with it, so a file whose lock can
// be taken is a leftover that no live process holds.
#pragma once

#include <sys/types.h>

#include "qvx/raii.h"

namespace qvx {

// Creates name (relative to dirfd, or AT_FDCWD) exclusively with mode, open
// for reading and writing, and locks it. Invalid with errno: EEXIST when the
// name is taken, EAGAIN when another process took the new file for a
// leftover and removed it before it was locked (try again), or open's own.
Fd CreateHeld(int dirfd, const char* name, mode_t mode);

// The regular file at name when no live process holds it, now locked by the
// caller and still the file at the name. Invalid with errno: ENOENT (nothing
// there, or it went meanwhile), EWOULDBLOCK (held), or another. With wait it
// blocks until the holder lets go: only for a name that no process holds for
// long, such as one's own that another process is clearing away.
Fd TakeUnheld(int dirfd, const char* name, bool wait = false);

}  // namespace qvx
