// What the DDNS functions share: the one lock of the providers' store, and
// the check of the files under /tmp.
#pragma once

#include <fcntl.h>

#include "qvx/open_regular.h"
#include "services/ddns.h"

namespace qvx::ddns {

// "/etc/ddns.conf" is changed by the setter, the remover, the reader (which
// removes a broken provider) and the migration: each holds this store's lock
// from its read through its write, or a provider set at the same time is lost.
inline constexpr const char* kStore = services::kDdnsStore;
// "/tmp/ddns.tmp", made anew by every set of the provider being tried out.
inline constexpr const char* kTempStore = "ddns.tmp";

// The daemon's files and the provider on trial lie in /tmp, where others may
// plant: only a regular file of root's alone there is read or changed; a
// link or another user's file counts as absent (the open logs it).
inline bool InTmpTrusted(const char* path)
{
    Fd fd;
    return OpenRegular(path, O_RDONLY, Trust::kRootOnly, &fd) == Opened::kOk;
}

}  // namespace qvx::ddns
