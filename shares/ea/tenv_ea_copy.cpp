// A file's metadata following its data to another place, in the form the
// destination's volume keeps it: "._" companions on FAT and NTFS, streams on
// the ext family, kernel attributes on HFS+; then its own "@eaDir" folder
// (thumbnails and the like), the indexers and the archive bit.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "core/err.h"
#include "ea_internal.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "shares/ea.h"
#include "shares/index.h"
#include "storage/fs.h"

namespace {

constexpr size_t kPathMax = 4096;

bool AppleDoubleSide(int type) { return type == FS_TYPE_VFAT || type == FS_TYPE_NTFS; }

// Whether the source's companion is one to read: a regular file reached
// from the file's folder without a link on the way. A link, a FIFO or a
// folder in its place, which any user of the share can put there, is no
// companion: there is none to carry (a move removes what stands there).
bool SourceCompanion(const char* szSrc, const char* szCompanion)
{
    return ea::CompanionAt(szSrc, szCompanion) == qvx::Reach::kFile;
}

// The destination is the source itself: the same real path (however it is
// spelt), or the same file by device and inode (another name of it).
bool SameFile(const char* szSrc, const char* szDst)
{
    std::string src, dst;
    if (qvx::RealPath(szSrc, &src) && qvx::RealPath(szDst, &dst) && src == dst) {
        return true;
    }
    struct stat a, b;
    return lstat(szSrc, &a) == 0 && lstat(szDst, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A moved file's companion removed at its old place: its own folder with
// what it holds, a stream, or a link in their place (unlinked, never
// followed); nothing when the companion lies behind a link, nor a file where
// a folder belongs (it may be another file's stream). False when it stays.
bool RemoveCompanion(const char* szSrc, const char* szCompanion, bool bFolder)
{
    switch (ea::CompanionAt(szSrc, szCompanion)) {
    case qvx::Reach::kOutside:
    case qvx::Reach::kMissing:
        return true;
    case qvx::Reach::kDir:
        return bFolder && qvx::RemoveTree(szCompanion);
    case qvx::Reach::kLink:
        return ea::UnlinkCompanion(szCompanion);
    default:
        return bFolder || ea::UnlinkCompanion(szCompanion);
    }
}

int DestinationType(const char* szDst)
{
    const char* slash = strrchr(szDst, '/');
    if (slash == nullptr) {
        syslog(LOG_ERR, "%s:%d(%s) Failed to strrchr '/' of %s, reason=%s.\n", __FILE_NAME__, __LINE__, "TENVEACopy",
               szDst, strerror(errno));
        return -1;
    }
    const std::string dir = slash == szDst ? std::string("/") : std::string(szDst, slash);
    return TENVGetFSType(dir.c_str(), 0);
}

// Both sides keep "._" companions: the source's is copied as it is.
// 1 done, 0 nothing to do (the call ends), -1 failed.
int CopyAppleDouble(const char* szSrc, const char* szDst, char* srcAd)
{
    char dstAd[kPathMax];
    if (EAAdPath(szSrc, srcAd, kPathMax) != 0 || EAAdPath(szDst, dstAd, sizeof dstAd) != 0) {
        TLIBC_LOG_ERR("filename too long: [%s].", szDst);
        return 0;
    }
    // A file without a companion has none to copy.
    if (SourceCompanion(szSrc, srcAd) && !ea::CopyOnto(srcAd, dstAd)) {
        syslog(LOG_ERR, "%s:%d(%s) Failed to cp -f %s.\n", __FILE_NAME__, __LINE__, "TENVEACopy", srcAd);
        return -1;
    }
    return 1;
}

// A "._" source into the destination's "TenvResource".
int AppleDoubleToStream(const char* szSrc, const char* szDst, char* srcAd)
{
    char eaDir[kPathMax], resource[kPathMax];
    if (EAAdPath(szSrc, srcAd, kPathMax) != 0) {
        TLIBC_LOG_ERR("filename too long: [%s].", szSrc);
        return 0;
    }
    if (!SourceCompanion(szSrc, srcAd)) {
        return 1;
    }
    if (EAPrepareDir(1, szDst, eaDir, sizeof eaDir) != 0 ||
        EAPath(1, szDst, TENV_EA_RESOURCE, resource, sizeof resource) != 0) {
        TLIBC_LOG_ERR("Fail to generate path.[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    const int ret = EACopyAdoubleV2(srcAd, resource, 1);
    if (ret != 0) {
        TLIBC_LOG_ERR("Failed to copy %s to %s, reason = %d.\n", srcAd, resource, ret);
        return -1;
    }
    return 1;
}

// The source's "TenvResource" into a "._" companion beside the destination,
// named so FAT can hold it. When moving, the source's attribute stream (which
// FAT cannot keep) goes, and its folder unless that is carried next.
int StreamToAppleDouble(const char* szSrc, const char* szDst, int bMove, int bPerFileDir, char* srcResource)
{
    const int up = TENVEAUpgrade(szSrc, TENV_EA_RESOURCE);
    if (up < 0) {
        TLIBC_LOG_ERR("Fail to upgrade %s. TenvErr=[0x%04X %s:%d]", TENV_EA_RESOURCE, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    char dstAd[kPathMax], fatAd[kPathMax];
    if (EAPath(1, szSrc, TENV_EA_RESOURCE, srcResource, kPathMax) != 0 || EAAdPath(szDst, dstAd, sizeof dstAd) != 0 ||
        TENVCopyStrReplaceFatReservedChar(dstAd, fatAd, sizeof fatAd) != 0) {
        TLIBC_LOG_ERR("Fail to generate path.[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    // Without a resource companion (2: none in any form, or no file in its
    // place) there is no "._" to write, but the rest of the metadata still
    // follows.
    if (up != 2 && SourceCompanion(szSrc, srcResource)) {
        const int ret = EACopyAdoubleV2(srcResource, fatAd, 0);
        if (ret != 0) {
            TLIBC_LOG_ERR("Failed to copy %s to %s, reason = %d.", srcResource, fatAd, ret);
            return -1;
        }
    }
    if (bMove) {
        char stream[kPathMax], dir[kPathMax];
        if (EAPath(1, szSrc, TENV_EA_STREAM, stream, sizeof stream) == 0 && !RemoveCompanion(szSrc, stream, false)) {
            TLIBC_LOG_ERR("Fail to remove %s. %m", stream);
        }
        if (!bPerFileDir && EADirPath(0, szSrc, dir, sizeof dir) == 0 && !RemoveCompanion(szSrc, dir, true)) {
            TLIBC_LOG_ERR("Failed to rm -rf %s. %m", dir);
        }
    }
    return 1;
}

// The file's own "@eaDir" folder copied (or moved) entry by entry. Both
// folders are open to all, so each is held once and every entry is taken
// and put through them: what a user renames or plants meanwhile is never
// followed, and an entry is carried only when what stands at its name when
// it is opened is a regular file (its type in the folder's listing may
// have changed since the listing was read).
bool CopyFolder(const ea::CopySides& sides, int bMove, int bFindex, int bMedia)
{
    const char* szSrc = sides.src;
    const char* szDst = sides.dst;
    char srcDir[kPathMax], dstDir[kPathMax];
    if (EADirPath(0, szSrc, srcDir, sizeof srcDir) != 0) {
        return true;
    }
    // Only a folder of the file's own is carried; a link in its place is
    // not read through, and goes when the file moves.
    const qvx::Reach at = ea::CompanionAt(szSrc, srcDir);
    if (at != qvx::Reach::kDir) {
        if (bMove && at != qvx::Reach::kOutside && at != qvx::Reach::kMissing) {
            RemoveCompanion(szSrc, srcDir, true);
        }
        return true;
    }
    if (EAPrepareDir(0, szDst, dstDir, sizeof dstDir) != 0) {
        if (bMove) {
            // What cannot follow the file is not left behind under its old name.
            RemoveCompanion(szSrc, srcDir, true);
            EARemoveEADir(srcDir);
            if (bMedia) {
                TENVEAIndex(sides.dstNotice, nullptr, TENV_EA_INDEX_DELETE);
            }
            if (bFindex) {
                TENVIndexFindexAdd(sides.srcNotice, nullptr, TENV_INDEX_DELETE);
            }
        }
        return false;
    }
    {
        const qvx::Dir from = ea::CompanionFolder(szSrc, 0);
        if (!from) {
            TLIBC_LOG_ERR("Failed to opendir %s, reason = %s.", srcDir, strerror(errno));
            return false;
        }
        // Made a moment ago, but anyone may have put a link in its place.
        const qvx::Dir to = ea::CompanionFolder(szDst, 0);
        if (!to) {
            TLIBC_LOG_ERR("Failed to opendir %s, reason = %s.", dstDir, strerror(errno));
            return false;
        }
        while (const char* name = EAReadDirName(from.get())) {
            // The folder is open to all: each entry is left open to all.
            const bool done = bMove ? ea::MoveEntry(dirfd(from.get()), name, dirfd(to.get()), name, 0777)
                                    : ea::CopyOnto(dirfd(from.get()), name, dirfd(to.get()), name, 0777);
            // A link or anything but a file is no metadata of the file's:
            // left behind (and removed with the folder when moving).
            if (!done && errno != ELOOP && errno != EINVAL && errno != ENOENT) {
                TLIBC_LOG_ERR("Failed to cp -f %s/%s. %m", srcDir, name);
                if (sides.pIncomplete != nullptr) {
                    *sides.pIncomplete = true;
                }
            }
        }
    }
    // What could not be moved goes with the folder.
    if (bMove && !RemoveCompanion(szSrc, srcDir, true)) {
        TLIBC_LOG_ERR("Failed to rm -rf %s. %m", srcDir);
    }
    return true;
}

}  // namespace

int TENVEACopy(const char* szSrc, const char* szDst, int bMove, int bPerFileDir, int srcType, int dstType, int bFindex,
               int bMedia)
{
    TLIBC_CHECK_ARG(nullptr != szSrc, -1);
    TLIBC_CHECK_ARG(nullptr != szDst, -1);
    return ea::Copy({szSrc, szDst, szSrc, szDst, nullptr, nullptr}, bMove, bPerFileDir, srcType, dstType, bFindex,
                    bMedia);
}

int ea::Copy(const CopySides& sides, int bMove, int bPerFileDir, int srcType, int dstType, int bFindex, int bMedia)
{
    const char* szSrc = sides.src;
    const char* szDst = sides.dst;
    if (ea::RefuseDotName(szSrc) || ea::RefuseDotName(szDst)) {
        return -1;
    }
    // Its own metadata already stands where the copy would put it; a copy or
    // move onto itself would empty its own folder and companions.
    if (SameFile(szSrc, szDst)) {
        return 0;
    }
    if (srcType == -1 && (srcType = TENVGetFSType(szSrc, 0)) < 0) {
        syslog(LOG_ERR, "%s:%d(%s) Failed to get fs type of %s.\n", __FILE_NAME__, __LINE__, "TENVEACopy", szSrc);
        return -1;
    }
    if (dstType == -1 && (dstType = DestinationType(szDst)) < 0) {
        syslog(LOG_ERR, "%s:%d(%s) Failed to get fs type of %s.\n", __FILE_NAME__, __LINE__, "TENVEACopy", szDst);
        return -1;
    }
    bool folder = true;
    if (!AppleDoubleSide(srcType) && !AppleDoubleSide(dstType)) {
        if (CopyStreams(sides, bMove, srcType, dstType) != 0 && sides.pIncomplete != nullptr) {
            *sides.pIncomplete = true;
        }
    } else {
        // The source's companion that the copy replaces: its "._" file or
        // its "TenvResource".
        char companion[kPathMax] = "";
        int ret;
        if (AppleDoubleSide(srcType) && AppleDoubleSide(dstType)) {
            ret = CopyAppleDouble(szSrc, szDst, companion);
        } else if (AppleDoubleSide(srcType)) {
            ret = AppleDoubleToStream(szSrc, szDst, companion);
        } else {
            ret = StreamToAppleDouble(szSrc, szDst, bMove, bPerFileDir, companion);
        }
        if (ret <= 0) {
            return ret;
        }
        if (bMove && !RemoveCompanion(szSrc, companion, false)) {
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
            TLIBC_LOG_ERR("Fail to remove %s. %m", companion);
        }
        folder = bPerFileDir != 0;
    }
    if (folder && !CopyFolder(sides, bMove, bFindex, bMedia)) {
        return -1;
    }
    // The indexers hear of the files by the paths they know them by.
    if (bMove) {
        char dir[kPathMax];
        if (EADirPath(0, szSrc, dir, sizeof dir) == 0) {
            EARemoveEADir(dir);
        }
        if (bMedia) {
            TENVEAIndex(sides.dstNotice, sides.srcNotice, TENV_EA_INDEX_RENAME);
        }
        if (bFindex) {
            TENVIndexFindexAdd(sides.srcNotice, nullptr, TENV_INDEX_DELETE_TREE);
            TENVIndexFindexAdd(sides.dstNotice, nullptr, TENV_INDEX_ADD);
        }
    } else {
        struct stat st;
        if (bMedia) {
            const bool isDir = stat(szDst, &st) == 0 && S_ISDIR(st.st_mode);
            TENVEAIndex(sides.dstNotice, nullptr, isDir ? TENV_EA_INDEX_ADD_TREE : TENV_EA_INDEX_ADD);
        }
        if (bFindex) {
            TENVIndexFindexAdd(sides.dstNotice, nullptr, TENV_INDEX_ADD);
        }
    }
    EASetArchiveBit(szDst);
    return 0;
}
