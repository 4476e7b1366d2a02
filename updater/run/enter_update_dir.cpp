#include "run/run.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "updater/state.h"

namespace qvx::updater {

// The update directory is the program's own folder, or "upd@te" of the
// volume when started without a path.
int EnterUpdateDir(const char* argv0)
{
    std::string dir;
    const char* slash = strrchr(argv0, '/');
    if (slash == nullptr) {
        dir = std::string(gszVolume) + "/upd@te";
    } else if (slash == argv0) {
        dir = "/";
    } else {
        dir.assign(argv0, slash - argv0);
    }
    if (chdir(dir.c_str()) != 0) {
        return -1;
    }
    // Every package file is named relative to this folder from here on, and
    // its absolute path must fit the field the other steps build paths from.
    if (getcwd(gszUpdateDir, sizeof(gszUpdateDir)) == nullptr) {
        if (errno == ERANGE) {
            errno = ENAMETOOLONG;
        }
        gszUpdateDir[0] = '\0';
        return -1;
    }
    return 0;
}

}  // namespace qvx::updater
