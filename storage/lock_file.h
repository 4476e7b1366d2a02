// The storage manager's lock files lie at fixed names in /tmp, where anyone
// may plant a link: they are opened for writing without following one and
// without truncating what is there, and only a regular file is taken.
#pragma once

#include "qvx/raii.h"

namespace storage_lock {

// The lock file at path, made (0644) when missing. An empty holder when it
// cannot be opened or is a link or no regular file (errno says which).
qvx::Fd OpenLockFile(const char* path);

}  // namespace storage_lock
