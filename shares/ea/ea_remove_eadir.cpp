// Removing an "@eaDir" that no file needs any more: one that holds nothing
// but the folder's ".cover" picture.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "core/err.h"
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
    const std::string cover = dir + "/.cover";
    {
        qvx::Dir d{opendir(dir.c_str())};
        if (!d) {
            if (errno != ENOENT) {
                syslog(LOG_ERR, "%s:%d(%s) failed to opendir %s, reason=%s.\n", __FILE_NAME__, __LINE__,
                       "EARemoveEADir", dir.c_str(), strerror(errno));
            }
            return -1;
        }
        while (const char* name = EAReadDirName(d.get())) {
            struct stat st;
            if (strcmp(name, ".cover") != 0 || lstat(cover.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                return -1;
            }
        }
    }
    if (unlink(cover.c_str()) != 0 && errno != ENOENT) {
        return -1;
    }
    return rmdir(dir.c_str()) == 0 ? 0 : -1;
}
