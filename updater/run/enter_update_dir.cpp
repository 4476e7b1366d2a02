#include "run/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/err.h"
#include "qvx/open_regular.h"
#include "updater/state.h"

namespace qvx::updater {

namespace {

// The folder held for the whole run.
qvx::Fd gHeld;

}  // namespace

// The update directory is the program's own folder, or "upd@te" of the
// volume when started without a path. It may lie in a share: a folder that
// any user who can write a folder on its way could rename, and put a folder
// of their own in its place, while the run reads images from it and writes
// backups into it. So it is opened once and held, and taken only when its
// whole path is root's alone.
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
    qvx::Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || fchdir(fd.get()) != 0) {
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
    struct stat held {};
    struct stat named {};
    if (!qvx::RootOnlyPath(gszUpdateDir) || fstat(fd.get(), &held) != 0 || stat(gszUpdateDir, &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        TLIBC_LOG_ERR("the update directory %s is not root's alone", gszUpdateDir);
        errno = EACCES;
        return -1;
    }
    gHeld = std::move(fd);
    gUpdateDirFd = gHeld.get();
    return 0;
}

}  // namespace qvx::updater
