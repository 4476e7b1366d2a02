// Steps the share and service folder moves share: which folders may be
// removed, removing them, and copying a tree that must arrive whole.
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <syslog.h>

#include "core/err.h"
#include "move_internal.h"
#include "../ea/ea_internal.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "shares/ea.h"
#include "shares/index.h"
#include "shares/share_move.h"
#include "storage/fs.h"
#include "storage/volume_path.h"

namespace qvx::shares::move {

bool RemovableFolder(const char* szPath)
{
    VOL_PATH_INFO info{};
    if (szPath == nullptr || TENVVolumePathParse(szPath, &info) != 0) {
        return false;
    }
    const qvx::Reach reach = qvx::ReachBelow(info.szVolPath, szPath);
    return reach != qvx::Reach::kOutside && reach != qvx::Reach::kLink;
}

qvx::Place CheckApart(const char* szOld, const char* szNew, bool bSameOk)
{
    const qvx::Place place = qvx::PlaceOf(szOld, szNew);
    if (place == qvx::Place::kOutside ? qvx::PlaceOf(szNew, szOld) != qvx::Place::kBelow
                                      : place == qvx::Place::kAt && bSameOk) {
        return place;
    }
    TLIBC_LOG_ERR("Parameters error.");
    return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), qvx::Place::kUnknown;
}

bool RemoveFolderBy(const char* szPath, const std::function<int(const char*)>& remove)
{
    // A volume root, a path that climbs out or one that leads through a link
    // would take more than one folder with it.
    if (!RemovableFolder(szPath)) {
        TLIBC_LOG_ERR("Bad arguments; type = [%d], szPath = [%s]\n", 0, szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), false;
    }
    // A folder on the way may be a user's, who can swap it for a link right
    // after the look above: the removal acts in the folder holding the one
    // removed, held now with no link on the way, never by the path again.
    const std::string path = szPath;
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    const qvx::Fd parent = qvx::OpenFolderNoLinks(path.substr(0, slash).c_str());
    if (!parent) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return true;  // no folder holds one there
        }
        TLIBC_LOG_ERR("Bad arguments; type = [%d], szPath = [%s]\n", 0, szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), false;
    }
    struct stat st;
    if (fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
        return true;
    }
    const std::string held = "/proc/self/fd/" + std::to_string(parent.get()) + "/" + name;
    const int removed = remove(held.c_str());
    if (removed < 0) {
        return false;
    }
    if (removed == 0) {
        TLIBC_LOG_ERR("Failed to remove %s", szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), false;
    }
    if (removed == 1) {
        // The indexers hear of the folder by its path.
        static const int kNoNotice[2] = {0, 0};
        TENVEARemove(held.c_str(), -1, kNoNotice);
        ea::Notify(nullptr, TENV_INDEX_DELETE_TREE, TENV_EA_INDEX_DELETE_DIR, szPath, nullptr);
    }
    return true;
}

bool RemoveMoved(const char* szOld, const CopyCarried& carried)
{
    return RemoveFolderBy(szOld, [&carried, szOld](const char* szPath) {
        int type = FS_TYPE_UNKNOWN;
        if (copy::FsType(szPath, &type) != 0) {
            return -1;
        }
        const int left = RemoveCopied(szPath, type, carried);
        if (left > 0) {
            syslog(LOG_WARNING, "%s:%d %d entries that were not moved stay in %s", __FILE_NAME__, __LINE__, left,
                   szOld);
            return 2;  // it stays, and its own metadata with it
        }
        return left < 0 ? 0 : 1;
    });
}

int CopyWhole(const char* szSrc, const char* szDst, const TENV_COPY_OPT& opt, CopyCarried* pCarried, int dstParentFd,
              int srcFd)
{
    CopyTally tally;
    tally.pCarried = pCarried;
    if (CopyDirectory(szSrc, szDst, &opt, &tally, dstParentFd, srcFd) != 0) {
        return -1;
    }
    if (tally.cancelled) {
        return TLIBC_ERR_SET(TENV_ERR_COPY_CANCELLED), -1;
    }
    if (tally.failed != 0) {
        return TLIBC_ERR_SET(TENV_ERR_COPY_FAILED), -1;
    }
    return 0;
}

}  // namespace qvx::shares::move

namespace qvx::shares {

FolderCopy::FolderCopy() : carried_(std::make_unique<CopyCarried>()) {}
FolderCopy::~FolderCopy() = default;

int FolderCopy::Copy(int srcFd, const char* szSrc, int dstParentFd, const char* szDst, const TENV_COPY_OPT& opt)
{
    return move::CopyWhole(szSrc, szDst, opt, carried_.get(), dstParentFd, srcFd);
}

bool FolderCopy::RemoveCarried(const char* szSrc) const { return move::RemoveMoved(szSrc, *carried_); }

}  // namespace qvx::shares

namespace qvx::shares::move {

bool RemoveStaging(int tmpFd, const std::string& staging)
{
    DropCarried(staging);
    const std::string name = copy::BaseName(staging);
    struct stat st;
    if (fstatat(tmpFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return true;
    }
    // Through the held "@tmp": whatever happens to its name meanwhile.
    static const int kNoNotice[2] = {0, 0};
    const std::string at = "/proc/self/fd/" + std::to_string(tmpFd) + "/" + name;
    if (!qvx::RemoveTree(at.c_str())) {
        TLIBC_LOG_ERR("Failed to remove %s", staging.c_str());
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), false;
    }
    TENVEARemove(at.c_str(), -1, kNoNotice);
    return true;
}

bool StagingPath(const char* szPath, std::string* pOut)
{
    char root[4096], name[4096];
    if (SHAREIMoveVolRootGet(szPath, root, sizeof root) != 0 || SHAREIMoveNameGet(szPath, name, sizeof name) != 0) {
        return false;
    }
    *pOut = std::string(root) + "/" TENV_SHARE_TMP_DIR "/" + name;
    return true;
}

}  // namespace qvx::shares::move
