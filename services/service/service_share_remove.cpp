#include <string>

#include "core/err.h"
#include "core/mresult.h"
#include "qvx/path_guard.h"
#include "qvx/remove_tree.h"
#include "services/net_service.h"
#include "services/service.h"
#include "shares/share.h"
#include "shares/share_move.h"
#include "storage/volume_path.h"

namespace {

int RemoveShare(const TENV_SERVICE_SETTING& s)
{
    TENV_SHARE* share = nullptr;
    if (TENVShareGet(s.szName, &share) != 0) {
        TENVShareFree(share);
        TLIBC_LOG_ERR("[%X]TENVShareGetCaseLess , ShareName=%s", TLIBCErrGet(), s.szName);
        return TLIBC_ERR_SET(TENV_ERR_NO_SHARE), -1;
    }
    const std::string name = share->szName;
    TENVShareFree(share);
    const char* names[] = {name.c_str()};
    TLIBMRESULT* result = TLIBCMResultAlloc();
    const int rc = result != nullptr ? TENVShareDelete(names, 1, 0, &result) : -1;
    TLIBCMResultFree(result);
    if (rc != 0) {
        TLIBC_LOG_ERR("[%X] Failed to remove share %s", TLIBCErrGet(), name.c_str());
        return -1;
    }
    TENVFileServicesReload();
    return 0;
}

// The folder the link names, when it is the service's own folder right
// below a volume root ("/volume2/@download", "/volume2/@database/mysql") and
// a real folder there, looked at without following a link: a link turned
// towards "/" or a volume root removes nothing, and neither does a link a
// user put at the folder's name on a volume root they write (a USB share's),
// whatever folder of that name on another volume it leads to. "" when the
// folder is not there.
bool OwnFolder(const TENV_SERVICE_SETTING& s, std::string* pPath)
{
    const std::string folder = s.szFolderPath;
    VOL_PATH_INFO vol{};
    if (qvx::HasDotComponent(folder) || TENVVolumePathParse(folder.c_str(), &vol) != 0) {
        TLIBC_LOG_ERR("%s is not the folder of service %s", folder.c_str(), s.szName);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), false;
    }
    const std::string expected = std::string(vol.szVolPath) + "/" + s.szFolderName;
    const qvx::Reach reach = qvx::Covers(expected, folder) && qvx::Covers(folder, expected)
                                 ? qvx::ReachBelow(vol.szVolPath, folder)
                                 : qvx::Reach::kOutside;
    if (reach == qvx::Reach::kMissing) {
        pPath->clear();
        return true;
    }
    if (reach != qvx::Reach::kDir) {
        TLIBC_LOG_ERR("%s is not the folder of service %s", folder.c_str(), s.szName);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), false;
    }
    *pPath = expected;
    return true;
}

int RemoveFolder(const TENV_SERVICE_SETTING& s)
{
    if (s.szFolderPath[0] == '\0') {
        return 0;
    }
    std::string path;
    if (!OwnFolder(s, &path)) {
        return -1;
    }
    if (path.empty()) {
        return 0;
    }
    // What another file system mounted below holds is not the service's: the
    // folder stays whole rather than half emptied.
    std::string mount;
    const int below = qvx::MountBelow(path.c_str(), &mount);
    if (below != 0) {
        TLIBC_LOG_ERR("Failed to rmdir : %s, %s", path.c_str(),
                      below > 0 ? ("a file system is mounted at " + mount).c_str() : "the mounts cannot be read");
        return TLIBC_ERR_SET(TENV_ERR_SHARE_UNMOUNT), -1;
    }
    if (!qvx::RemoveTree(path.c_str())) {
        TLIBC_LOG_ERR("Failed to rmdir : %s", path.c_str());
        return TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE), -1;
    }
    return 0;
}

}  // namespace

int TENVServiceShareRemove(const TENV_SERVICE_SETTING* pSetting)
{
    TLIBC_CHECK_ARG(pSetting != nullptr, -1);
    if (pSetting->folderKind == TENV_SERVICE_FOLDER_SHARE) {
        return RemoveShare(*pSetting);
    }
    return RemoveFolder(*pSetting);
}
