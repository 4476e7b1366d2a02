// Removing a file's metadata after the file itself, in the form its volume
// keeps it, and telling the indexers.
#include <cerrno>
#include <climits>
#include <string>
#include <unistd.h>

#include "core/err.h"
#include "ea_internal.h"
#include "shares/err.h"
#include "shares/index.h"
#include "storage/fs.h"

namespace {

// The file system of the folder holding szPath (the file itself is gone).
int FolderFsType(const char* szPath)
{
    std::string dir, name;
    ea::SplitPath(szPath, &dir, &name);
    if (std::string(szPath).find('/') == std::string::npos) {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            TLIBC_LOG_ERR("Fail to getcwd. %m");
            return -1;
        }
        dir = cwd;
    } else if (dir.empty()) {
        dir = "/";
    }
    return TENVGetFSType(dir.c_str(), 0);
}

}  // namespace

int TENVEARemove(const char* szPath, int fsType, const int* pIndexFlags)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    if (ea::RefuseDotName(szPath)) {
        return -1;
    }
    if (fsType == -1) {
        fsType = FolderFsType(szPath);
        if (fsType < 0) {
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
            return -1;
        }
    }
    if (fsType == FS_TYPE_VFAT || fsType == FS_TYPE_NTFS) {
        char ad[4096];
        // A name too long for a companion never had one.
        if (EAAdPath(szPath, ad, sizeof ad) == 0 && unlink(ad) != 0 && errno != ENOENT) {
            TLIBC_ERR_SET(TENV_ERR_EA_RMDIR);
            return -1;
        }
        EARemoveStreams(0, szPath);
        ea::Notify(pIndexFlags, TENV_INDEX_DELETE_TREE, TENV_EA_INDEX_DELETE_DIR, szPath, nullptr);
        return 0;
    }
    if (fsType == FS_TYPE_HFSPLUS) {
        ea::Notify(pIndexFlags, TENV_INDEX_DELETE_TREE, TENV_EA_INDEX_DELETE_DIR, szPath, nullptr);
        return 0;
    }
    const int dirRet = EARemoveStreams(0, szPath);
    const int streamRet = EARemoveStreams(1, szPath);
    ea::Notify(pIndexFlags, TENV_INDEX_DELETE_TREE, TENV_EA_INDEX_DELETE_DIR, szPath, nullptr);
    EASetArchiveBit(szPath);
    return dirRet == 0 && streamRet == 0 ? 0 : -1;
}
