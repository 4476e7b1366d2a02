#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "qvx/raii.h"
#include "shares/win.h"

int TENVWinWebfmCacheClean(void)
{
    // The folder lies in /tmp: never follow a link put in its place.
    int fd = open(TENV_WEBFM_CACHE_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    qvx::Dir dir(fdopendir(fd));
    if (!dir) {
        close(fd);
        return -1;
    }
    while (const dirent* ent = readdir(dir.get())) {
        if (strstr(ent->d_name, "webfm.domain.validshare") == nullptr) {
            continue;
        }
        // Names are handled up to the file manager's 64-byte path; a longer
        // one is left alone rather than cut to a name that may be another
        // file's.
        char path[64];
        int n = snprintf(path, sizeof(path), "%s/%s", TENV_WEBFM_CACHE_DIR, ent->d_name);
        if (n < 0 || n >= static_cast<int>(sizeof(path))) {
            continue;
        }
        unlinkat(dirfd(dir.get()), ent->d_name, 0);
    }
    return 0;
}
