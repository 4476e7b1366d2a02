// What the NFS rule functions share: the path rule of every call, and one
// pass over the entries of an exports file through the exports library.
#pragma once

#include <functional>

#include "shares/exportent.h"

namespace qvx::shares {

// A path whose rules may be read or deleted: one below "/volume". A path
// rules are written for holds the share path rule (PathOnVolume).
bool IsVolumePath(const char* szPath);

// Loads the library, calls fn for every entry of szFile in file order (fn
// returns false to stop and fail), closes the library. 0, or -1.
int ForEachExportEnt(const char* szFile, const std::function<bool(const NfsExportEnt&)>& fn);

}  // namespace qvx::shares
