#include "image_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/err.h"

#include "updater/image.h"
#include "updater/report.h"
#include "updater/state.h"

namespace qvx::image {

namespace {

Fd gImages[UPDT_PATCH_MAX];

}  // namespace

std::string FisName(const FIS_DIR_ENTRY& entry) { return std::string(entry.name, strnlen(entry.name, FIS_NAME_LEN)); }

std::string PackagePath(const char* pszFileName) { return std::string(gszUpdateDir) + "/" + pszFileName; }

Opened OpenPackageFile(const char* name, Fd* fd, struct stat* st)
{
    return OpenRegularAt(updater::gUpdateDirFd, name, O_RDONLY, Trust::kAny, fd, st);
}

Fd OpenBackupDir(bool make)
{
    if (make && mkdirat(updater::gUpdateDirFd, UPDT_BACKUP_DIR, 0700) != 0 && errno != EEXIST) {
        return Fd();
    }
    Fd dir(openat(updater::gUpdateDirFd, UPDT_BACKUP_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The update folder may be sticky, open for all to make names in: a
    // folder another made there holds no backup or record the run trusts.
    struct stat st {};
    if (dir && (fstat(dir.get(), &st) != 0 || !Trusted(st, Trust::kRootOnly))) {
        TLIBC_LOG_ERR("%s/%s is not root's alone (owner %u, mode %o): not taken", gszUpdateDir, UPDT_BACKUP_DIR,
                      unsigned(st.st_uid), unsigned(st.st_mode));
        errno = EACCES;
        return Fd();
    }
    return dir;
}

bool SyncUpdateDir()
{
    if (updater::gUpdateDirFd != AT_FDCWD) {
        return fsync(updater::gUpdateDirFd) == 0;
    }
    Fd fd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && fsync(fd.get()) == 0;
}

std::string BackupName(const std::string& fisName) { return "mtd_" + fisName; }

void HoldImage(int row, Fd fd)
{
    if (row >= 0 && row < UPDT_PATCH_MAX) {
        gImages[row] = std::move(fd);
    }
}

int HeldImage(int row) { return row >= 0 && row < UPDT_PATCH_MAX ? gImages[row].get() : -1; }

void ReleaseImages()
{
    for (Fd& fd : gImages) {
        fd.reset();
    }
}

void ReportProgress()
{
    // No byte to write (images of length 0 only) leaves the stage at its start.
    uint64_t value = 60;
    if (gProgressTotal != 0) {
        value += gProgressDone * 40 / gProgressTotal;
    }
    UPDTSetProgress(UPDT_STAGE_PATCH, int(value));
}

}  // namespace qvx::image
