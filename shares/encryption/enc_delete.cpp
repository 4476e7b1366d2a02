#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/err.h"
#include "enc_internal.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"

namespace qvx::shares::enc {

int Delete(TENV_SHARE_ENC_REQ* pReq)
{
    TENV_SHARE* share = pReq->pTarget;
    if (share == nullptr || pReq->szName[0] == '\0') {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    if (FillKeyPath(pReq) != 0 || TENVShareEncryptionPathGet(pReq) != 0 ||
        !FolderOnVolume(share->szPath, pReq->szStorePath)) {
        return -1;
    }
    // The clear view must be gone before the folder under it is touched.
    if (Lock(pReq, share) != 0) {
        return -1;
    }
    Backup backup;
    if (FindBackup(pReq->szName, &backup) == 1 && unlink(backup.path.c_str()) != 0) {
        syslog(LOG_ERR, "%s:%d unlink(%s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, backup.path.c_str(), errno);
    }
    // The folder and the store lie side by side, maybe in a share others
    // write: both are reached through their folder, held with no link on
    // the way, never by a path someone may lead elsewhere meanwhile.
    const std::string path = share->szPath;
    const std::string store = pReq->szStorePath;
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    const std::string storeName = store.substr(store.rfind('/') + 1);
    qvx::Fd parent;
    if (store.compare(0, slash + 1, path, 0, slash + 1) == 0 && store.find('/', slash + 1) == std::string::npos) {
        parent = qvx::OpenFolderNoLinks(path.substr(0, slash).c_str());
    }
    // Only an empty folder goes: rmdir never takes data with it.
    if (parent && unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        syslog(LOG_ERR, "%s:%d rmdir(%s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, share->szPath, errno);
    }
    if (unlink(pReq->szKeyPath) != 0 && errno != ENOENT) {
        syslog(LOG_ERR, "%s:%d unlink(%s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, pReq->szKeyPath, errno);
    }
    // The encrypted data stays where the share folder was.
    if (!parent || renameat(parent.get(), storeName.c_str(), parent.get(), name.c_str()) != 0) {
        syslog(LOG_ERR, "%s:%d rename(%s, %s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, pReq->szStorePath,
               share->szPath, errno);
        TLIBC_ERR_SET(TLIBC_ERR_RENAME);
        return -1;
    }
    return 0;
}

}  // namespace qvx::shares::enc
