// Whether a path stays inside the folder it names. A call that removes,
// moves or replaces what it finds at a path taken from a caller or from a
// file asks here first: a "..", a link or a neighbour whose name merely
// begins like the folder's ("data2" beside "data") would otherwise carry
// the call outside.
#pragma once

#include <fcntl.h>

#include <string>
#include <string_view>

#include "qvx/raii.h"

namespace qvx {

// True when one of the path's components is "." or "..".
bool HasDotComponent(std::string_view path);

// True when path is root or lies below it, compared by whole components as
// the texts stand ("/volume1/data" covers "/volume1/data/x", not
// "/volume1/data2"); trailing and doubled slashes do not count.
bool Covers(std::string_view root, std::string_view path);

// The real path of a path whose last components need not exist yet: the
// longest existing part resolved (links and ".."), the missing names (or
// those below a file) appended. False when that part cannot be resolved, or
// a missing name is "." or "..", or a link leads nowhere.
bool RealPath(const char* path, std::string* pOut);

// Where path lies against root once both are resolved: at it, below it,
// elsewhere, or unknown when either cannot be resolved.
enum class Place { kUnknown, kOutside, kAt, kBelow };
Place PlaceOf(const char* root, const char* path);

// What a removal below root finds at path, never following a link.
// kOutside: path is not strictly below root by component, holds a "." or
// ".." component, or reaches its last component through a link or another
// non-folder; a removal there would act outside root. Otherwise what stands
// at the last component: nothing, a link (to be unlinked, never followed),
// a folder, a regular file, or anything else (a FIFO, a device). An empty
// root stands for the current folder (path then relative).
enum class Reach { kOutside, kMissing, kLink, kDir, kFile, kOther };
Reach ReachBelow(std::string_view root, std::string_view path);

// A folder opened for reading without following a link at its last
// component (name relative to the folder open at atFd, or AT_FDCWD); its
// descriptor is dirfd() of the stream, for the *at calls. An empty holder
// when it is a link, no folder, or cannot be opened (errno set).
Dir OpenDirNoFollow(const char* name, int atFd = AT_FDCWD);

// The folder at the absolute path reached from "/" one component at a time,
// each opened with O_DIRECTORY | O_NOFOLLOW, so that a folder on the way
// that someone swapped for a link fails it (ELOOP or ENOTDIR) instead of
// being followed. flags: O_RDONLY (the default) or O_PATH; close-on-exec.
// Invalid with errno (EINVAL for a relative path or a "." or ".."
// component).
Fd OpenFolderNoLinks(const char* path, int flags = O_RDONLY);

// The folder that holds the last name of path (absolute, or relative to the
// current folder), reached one name at a time through O_PATH descriptors,
// and that name in *pLast. A link on the way is followed only where root
// alone could have put it (a folder root's alone, or root's own link in a
// sticky folder): it still leads where root meant. One in a folder others
// may write (a share, another's link in /tmp) may have been planted after
// the caller looked at the path, and is refused (EPERM). Invalid with errno.
Fd OpenParent(const char* path, std::string* pLast);

}  // namespace qvx
