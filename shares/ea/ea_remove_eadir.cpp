// Removing an "@eaDir" that no file needs any more: one that holds nothing
// but the folder's ".cover" picture. A link in its place holds nothing of
// the folder's files: it is unlinked, never followed.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "core/err.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "shares/ea.h"

int EARemoveEADir(const char* szPath)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    std::string dir(szPath);
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos) {
        return -1;
    }
    dir.resize(slash);
    struct stat st;
    if (lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        return unlink(dir.c_str()) == 0 ? 0 : -1;
    }
    {
        qvx::Dir d = qvx::OpenDirNoFollow(dir.c_str());
        if (!d) {
            if (errno != ENOENT && errno != ENOTDIR) {
                syslog(LOG_ERR, "%s:%d(%s) failed to opendir %s, reason=%s.\n", __FILE_NAME__, __LINE__,
                       "EARemoveEADir", dir.c_str(), strerror(errno));
            }
            return -1;
        }
        const int at = dirfd(d.get());
        while (const char* name = EAReadDirName(d.get())) {
            if (strcmp(name, ".cover") != 0 || fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode)) {
                return -1;
            }
        }
        if (unlinkat(at, ".cover", 0) != 0 && errno != ENOENT) {
            return -1;
        }
    }
    return rmdir(dir.c_str()) == 0 ? 0 : -1;
}
