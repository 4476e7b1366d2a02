/*
 * Renames from to a name where nothing stands, giving 0 or -1 with errno. It uses renameat2 with
 * RENAME_NOREPLACE, or, where that flag is refused, a look at to followed by a plain renameat.
 */
#include "qvx/rename_onto_nothing.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

namespace qvx {

int RenameOntoNothing(int fromDir, const char* from, int toDir, const char* to)
{
    if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return -1;
    }
    struct stat st;
    if (fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) {
        return -1;
    }
    return renameat(fromDir, from, toDir, to);
}

}  // namespace qvx
