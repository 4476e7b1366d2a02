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
// file goes first.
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
    EARenameStreams(0, szOld, szNew, nullptr);
}

}  // namespace

int TENVEARename(const char* szOld, const char* szNew, int fsType, const int* pIndexFlags)
{
    TLIBC_CHECK_ARG(nullptr != szOld, -1);
    TLIBC_CHECK_ARG(nullptr != szNew, -1);
    if (ea::RefuseDotName(szOld) || ea::RefuseDotName(szNew)) {
        return -1;
    }
    if (fsType == -1) {
        fsType = TENVGetFSType(szNew, 0);
        if (fsType < 0) {
            TLIBC_LOG_ERR("Fail to detect FileSystem type. Need ABSOLUTE PATH.");
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
            return -1;
        }
    }
    if (fsType == FS_TYPE_VFAT || fsType == FS_TYPE_NTFS) {
        RenameAppleDouble(szOld, szNew);
        ea::Notify(pIndexFlags, TENV_INDEX_RENAME, TENV_EA_INDEX_RENAME, szNew, szOld);
        return 0;
    }
    int ret = EARenameStreams(1, szOld, szNew, TENV_EA_RESOURCE);
    ret += EARenameStreams(1, szOld, szNew, TENV_EA_STREAM);
    ret += EARenameStreams(0, szOld, szNew, nullptr);
    ea::Notify(pIndexFlags, TENV_INDEX_RENAME, TENV_EA_INDEX_RENAME, szNew, szOld);
    EASetArchiveBit(szNew);
    return ret;
}
