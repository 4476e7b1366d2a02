// What the NFS rule functions share: the path rule of every call, the lock
// of the exports files, and one pass over the entries of an exports file
// through the exports library.
#pragma once

#include <functional>

#include "core/lock.h"

#include "shares/exportent.h"

namespace qvx::shares {

// A path whose rules may be read or deleted: one below "/volume". A path
// rules are written for holds the share path rule (PathOnVolume).
bool IsVolumePath(const char* szPath);

// The exports files have several writers (the share setter and deletion,
// the rules set for a share), each of which rewrites a file from what it
// read: each holds this lock from its read through its write, so that no
// change made meanwhile is lost.
inline constexpr int kExportsLock = TLIBC_LOCK_EXPORTS | LOCK_EX | LOCK_NB;
inline constexpr int kExportsLockSeconds = 5;

// Loads the library, calls fn for every entry of szFile in file order (fn
// returns false to stop and fail), closes the library. 0, or -1.
int ForEachExportEnt(const char* szFile, const std::function<bool(const NfsExportEnt&)>& fn);

}  // namespace qvx::shares
