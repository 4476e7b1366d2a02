#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/err.h"
#include "qvx/mount_table.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "storage/volume_path.h"
#include "updater/state.h"

namespace qvx::updater {

int gVolumeFd = -1;

namespace {

qvx::Fd gHeld;

// Whether the mount table names path as a mount point (a table that cannot
// be read names none).
bool MountPoint(const char* path)
{
    std::vector<qvx::MountEntry> table;
    if (!qvx::ReadMountTable(&table)) {
        TLIBC_LOG_ERR("cannot read the mount table, errno=%d/%m", errno);
        return false;
    }
    for (const qvx::MountEntry& e : table) {
        if (e.mountPoint == path) {
            return true;
        }
    }
    return false;
}

// Why the folder open at fd, named path, is no volume the run may write: ""
// when it is one.
const char* Refusal(int fd, const char* path)
{
    struct stat st {};
    struct stat up {};
    qvx::Fd parent(openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fstat(fd, &st) != 0 || !parent || fstat(parent.get(), &up) != 0) {
        return "cannot be looked at";
    }
    // A folder of the file system above it: an unmounted volume's folder
    // lies in the ramdisk, whose contents go at the next boot.
    if (st.st_dev == up.st_dev || !MountPoint(path)) {
        return "is not mounted";
    }
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "is not root's alone";
    }
    return "";
}

}  // namespace

// The value comes from the command line, and what the run leaves there is
// what the next boot takes and runs: the root archive, the packages, the
// backup of the boot files. It is taken only as a data volume's mount point
// exactly as the volume paths name one (no folder below it, no "..", no
// snapshot), mounted there now, and writable by root alone: a folder a user
// may write, the running system's own folders or the ramdisk are none. Held
// from here on, so that no later step finds anything else at the name.
int HoldDataVolume()
{
    gHeld.reset();
    gVolumeFd = -1;
    VOL_PATH_INFO info{};
    const char* why = "is no volume's mount point";
    if (TENVVolumePathParse(gszVolume, &info) == 0 && strcmp(info.szVolPath, gszVolume) == 0) {
        qvx::Fd fd = qvx::OpenFolderNoLinks(gszVolume);
        why = fd ? Refusal(fd.get(), gszVolume) : "cannot be opened without following a link";
        if (*why == '\0') {
            gHeld = std::move(fd);
            gVolumeFd = gHeld.get();
            return 0;
        }
    }
    TLIBC_LOG_ERR("the data volume %s %s: nothing is written there", gszVolume, why);
    return -1;
}

}  // namespace qvx::updater
