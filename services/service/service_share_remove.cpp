#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "core/err.h"
#include "core/mresult.h"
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

// The folder the link leads to, when it is the service's own folder right
// below a volume root ("/volume2/@download", "/volume2/@database/mysql"):
// nothing else is removed, so a link turned towards "/" or a volume root
// removes nothing. "" when the folder is not there.
bool OwnFolder(const TENV_SERVICE_SETTING& s, std::string* pPath)
{
    char real[PATH_MAX];
    if (realpath(s.szFolderPath, real) == nullptr) {
        if (errno == ENOENT) {
            pPath->clear();
            return true;
        }
        TLIBC_LOG_ERR("realpath(%s) failed, %m", s.szFolderPath);
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), false;
    }
    VOL_PATH_INFO vol{};
    if (TENVVolumePathParse(real, &vol) != 0 ||
        std::string(real) != std::string(vol.szVolPath) + "/" + s.szFolderName) {
        TLIBC_LOG_ERR("%s is not the folder of service %s", real, s.szName);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), false;
    }
    *pPath = real;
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
