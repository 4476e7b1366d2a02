// Moving a file's metadata after the file itself was renamed, and telling the
// indexers.
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "ea_internal.h"
#include "shares/index.h"
#include "storage/fs.h"

namespace {

// The "._" companion follows the file; one left at the new name by another
// file goes first (both paths through the folders the caller holds).
void RenameAppleDouble(const char* szOld, const char* szNew)
{
    char oldAd[4096], newAd[4096];
    struct stat oldSt, newSt;
    if (EAAdPath(szOld, oldAd, sizeof oldAd) != 0 || EAAdPath(szNew, newAd, sizeof newAd) != 0 ||
        lstat(oldAd, &oldSt) != 0) {
        return;
    }
    if (lstat(newAd, &newSt) == 0 && (oldSt.st_dev != newSt.st_dev || oldSt.st_ino != newSt.st_ino)) {
        unlink(newAd);
    }
    if (rename(oldAd, newAd) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_RENAME);
    }
    ea::RenameStreams(0, szOld, szNew, nullptr);
}

}  // namespace

int TENVEARename(const char* szOld, const char* szNew, int fsType, const int* pIndexFlags)
{
    TLIBC_CHECK_ARG(nullptr != szOld, -1);
    TLIBC_CHECK_ARG(nullptr != szNew, -1);
    if (ea::RefuseDotName(szOld) || ea::RefuseDotName(szNew)) {
        return -1;
    }
    // Both files' folders are held once, as the caller named them: every
    // move below goes from them. Where the old name's folder is gone, so are
    // its companions.
    const ea::HeldFolder from(szOld), to(szNew);
    const bool moves = from && to;
    int ret = 0;
    if (!to) {
        TLIBC_LOG_ERR("Failed to open the folder of %s. %m", szNew);
        TLIBC_ERR_SET(TLIBC_ERR_RENAME);
        ret = -1;
    }
    const char* now = to ? to.path() : szNew;
    if (fsType == -1) {
        fsType = TENVGetFSType(now, 0);
        if (fsType < 0) {
            TLIBC_LOG_ERR("Fail to detect FileSystem type. Need ABSOLUTE PATH.");
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
            return -1;
        }
    }
    if (fsType == FS_TYPE_VFAT || fsType == FS_TYPE_NTFS) {
        if (moves) {
            RenameAppleDouble(from.path(), to.path());
        }
        ea::Notify(pIndexFlags, TENV_INDEX_RENAME, TENV_EA_INDEX_RENAME, szNew, szOld);
        return 0;
    }
    if (moves) {
        ret = ea::RenameStreams(1, from.path(), to.path(), TENV_EA_RESOURCE);
        ret += ea::RenameStreams(1, from.path(), to.path(), TENV_EA_STREAM);
        ret += ea::RenameStreams(0, from.path(), to.path(), nullptr);
    }
    ea::Notify(pIndexFlags, TENV_INDEX_RENAME, TENV_EA_INDEX_RENAME, szNew, szOld);
    EASetArchiveBit(now);
    return ret;
}
