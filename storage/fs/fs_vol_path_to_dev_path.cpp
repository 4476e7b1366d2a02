/*
 * Maps a path to the device that holds it. A /dev/ path is copied as given. Any other path is
 * resolved with realpath and matched against the mount points beginning with /volume, and the
 * device of the first entry that holds it is copied to the buffer. The result is -1 when no such
 * mount holds the path or the text does not fit.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/err.h"
#include "fs/mount_table.h"
#include "storage/fs.h"

namespace {

bool CopyOut(std::string_view text, char* szBuf, int cbBuf)
{
    // Room must be left for the NUL: with cbBuf 10, at most 9 characters fit.
    if (text.size() >= static_cast<size_t>(cbBuf)) {
        return false;
    }
    memcpy(szBuf, text.data(), text.size());
    szBuf[text.size()] = '\0';
    return true;
}

// The mount point holds the path when the path continues after it with "/"
// or ends there: "/volume1" does not hold "/volume10/dir".
bool Holds(std::string_view mountPoint, std::string_view path)
{
    return path.substr(0, mountPoint.size()) == mountPoint &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

}  // namespace

int TENVFSVolPathToDevPath(const char* szPath, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(szPath != nullptr, -1);
    TLIBC_CHECK_ARG(szBuf != nullptr && cbBuf > 0, -1);

    if (strncmp(szPath, "/dev/", 5) == 0) {
        return CopyOut(szPath, szBuf, cbBuf) ? 0 : -1;
    }
    char resolved[PATH_MAX];
    if (realpath(szPath, resolved) == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_CHILD), -1;
    }
    std::vector<qvx::storage::MountEntry> table;
    if (!qvx::storage::ReadMountTable(&table)) {
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    for (const qvx::storage::MountEntry& e : table) {
        // The first match in table order wins, so a mount nested under a volume and listed after
        // it is never chosen.
        if (e.mountPoint.compare(0, 7, "/volume") == 0 && Holds(e.mountPoint, resolved)) {
            return CopyOut(e.device, szBuf, cbBuf) ? 0 : -1;
        }
    }
    return -1;
}
