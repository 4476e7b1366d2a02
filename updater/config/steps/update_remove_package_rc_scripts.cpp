#include <glob.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/file.h"
#include "updater/config.h"

// A folder that is not there holds no script; any other error stops the
// matching.
static int StopOnReadError(const char*, int err) { return err != ENOENT && err != ENOTDIR ? 1 : 0; }

// A package whose folder exists starts its script from its own folder now:
// the copy in the old script folder would start it twice.
int UpdateRemovePackageRcScripts(void)
{
    glob_t g{};
    int rc = glob("/usr/local/etc/rc.d/*.sh", 0, StopOnReadError, &g);
    // Nothing to remove is the state a second run finds: success.
    if (rc == GLOB_NOMATCH) {
        globfree(&g);
        return 0;
    }
    if (rc != 0) {
        globfree(&g);
        return -1;
    }
    for (size_t i = 0; i < g.gl_pathc; ++i) {
        const char* script = g.gl_pathv[i];
        const char* slash = strrchr(script, '/');
        std::string package = std::string("/var/packages/") + (slash != nullptr ? slash + 1 : script);
        if (package.size() > 3) {
            package.resize(package.size() - 3);
        }
        if (TLIBCFileCheckDir(package.c_str())) {
            unlink(script);
        }
    }
    globfree(&g);
    return 0;
}
