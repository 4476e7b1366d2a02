// Files that stand for work in progress (a temporary copy, a set of files
// being built): made exclusively and locked (flock) for as long as their
// maker lives. A killed maker's lock goes with it, so a file whose lock can
// be taken is a leftover that no live process holds.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qvx/raii.h"

namespace qvx {

// Creates name (relative to dirfd, or AT_FDCWD) exclusively with mode, open
// for reading and writing, and locked before it shows at its name (made
// beside it as "<name>.held.<pid>.<n>", locked, then linked), so that no
// sweep can take a live maker's new file for a leftover. Invalid with errno:
// EEXIST when the name is taken, EAGAIN on a file system without hard links
// when another process took the new file before it was locked (try again),
// or open's own.
Fd CreateHeld(int dirfd, const char* name, mode_t mode);

// The regular file at name when no live process holds it, now locked by the
// caller and still the file at the name. Invalid with errno: ENOENT (nothing
// there, or it went meanwhile), EWOULDBLOCK (held), or another. With wait it
// blocks until the holder lets go: only for a name that no process holds for
// long, such as one's own that another process is clearing away.
Fd TakeUnheld(int dirfd, const char* name, bool wait = false);

// Removes the regular files of the folder open at dirfd whose names match and
// that no live process holds, each logged as "removed <name>, <what>" (and,
// unlogged, what a maker killed inside CreateHeld left beside a name that
// matches). The number removed.
int RemoveUnheld(int dirfd, const std::function<bool(std::string_view)>& match, const char* what);

// Work that is no single regular file (a link, a folder, a set of files) is
// named "<stem>.<pid>", alone or followed by a suffix of its own, and guarded
// by the lock file "<stem>.<pid>.lock" beside it, which its maker holds from
// before the work is made until after it is gone.

// The guard of one's own work at name, made and held. One that a dead
// process of the same pid left is taken over; one that another process is
// clearing away is waited for and made anew. A guard file is unlinked only
// by the process that holds it; another user's file at the name (planted
// where others can write) is no guard, never waited for: it goes, and so
// does anything else that is no regular file. Invalid with errno.
Fd HoldGuard(int dirfd, const char* name);

// Removes the work of stem in the folder open at dirfd whose guard no live
// process holds at the moment of removal (or that has none: a maker from
// before there were guards), the guard taken, or made, meanwhile: remove
// gets "<stem>.<pid>" and takes the work away, then the guard goes; each
// removal of work that was there is logged as "removed <stem>.<pid>, <what>".
// A live maker holds its guard from before it makes its work until after
// the work is gone.
void RemoveUnheldWork(int dirfd, std::string_view stem, const std::vector<std::string_view>& suffixes,
                      const std::function<void(const std::string&)>& remove, const char* what);

}  // namespace qvx
