// Moving a share folder to another volume, one step at a time: copy into the
// staging folder, move from there into place, or clean the staging folder.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "../ea/ea_internal.h"
#include "core/err.h"
#include "move_internal.h"
#include "shares_internal.h"
#include "qvx/remove_tree.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "shares/ea.h"
#include "shares/share_move.h"
#include "storage/err.h"
#include "storage/volume.h"

using namespace qvx::shares;
using qvx::shares::MoveTmp;

namespace {

bool OnVolume(const char* szPath) { return szPath != nullptr && strncmp(szPath, "/volume", 7) == 0; }

// The volume of the new path must be mounted and writable; 0 or -1.
int CheckTargetVolume(const char* szNewPath)
{
    TENVVOLINFOLIST info{};
    if (TENVMountVolInfoGet(szNewPath, &info) != 0) {
        TLIBC_LOG_ERR("Failed to get volume info = %s, tenverr=[0x%04X]", szNewPath, TLIBCErrGet());
        return TLIBC_ERR_SET(TENV_ERR_VOL_NOT_MOUNTED), -1;
    }
    if (info.mounted == 0 || info.writable == 0) {
        TLIBC_LOG_ERR("%s is crashed", szNewPath);
        return TLIBC_ERR_SET(TLIBC_ERR_ROFS), -1;
    }
    return 0;
}

// The options of a share copy: never a move, ACLs always carried.
TENV_COPY_OPT ShareCopyOptions(const TENV_COPY_OPT* pOpt)
{
    TENV_COPY_OPT opt = pOpt != nullptr ? *pOpt : TENV_COPY_OPT{};
    opt.bMove = 0;
    opt.bCopyACL = 1;
    return opt;
}

// The code of a failed copy: a cancel, a path refused before anything was
// made (a link on the way others could have put), or a copy that failed.
int CopyCode()
{
    const int err = TLIBCErrGet();
    return err == TENV_ERR_COPY_CANCELLED || err == TLIBC_ERR_BAD_PARAM ? err : TENV_ERR_COPY_FAILED;
}

// The "@tmp" of a staging path ("<root>/@tmp/<name>"), held open.
qvx::Fd StagingTmp(const std::string& staging, MoveTmp how)
{
    const std::string root = staging.substr(0, staging.rfind("/" TENV_SHARE_TMP_DIR "/"));
    qvx::Fd parent(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
        TLIBC_LOG_ERR("Failed to mkdir [%s/%s], errno=%d/%m", root.c_str(), TENV_SHARE_TMP_DIR, errno);
        return TLIBC_ERR_SET(TENV_ERR_MKDIR), qvx::Fd();
    }
    return MoveTmpOpen(parent.get(), root.c_str(), how);
}

// Operation 1.
int CopyToTmp(const char* szOld, const char* szNew, const TENV_COPY_OPT* pOpt, int oldFd)
{
    std::string staging;
    if (!OnVolume(szOld) || !OnVolume(szNew) || !move::StagingPath(szNew, &staging)) {
        TLIBC_LOG_ERR("Parameters error.");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (move::CheckApart(szOld, szNew, true) == qvx::Place::kUnknown || CheckTargetVolume(szNew) != 0) {
        return -1;
    }
    // The copy is staged only through the held "@tmp", which nobody else can
    // write to.
    const qvx::Fd tmp = StagingTmp(staging, MoveTmp::kKeep);
    if (!tmp) {
        TLIBC_LOG_ERR("Failed to mkdir = %s, tenverr=[0x%04X]", staging.substr(0, staging.rfind('/')).c_str(),
                      TLIBCErrGet());
        return TLIBC_ERR_SET(TENV_ERR_MKDIR), -1;
    }
    if (!move::RemoveStaging(tmp.get(), staging)) {
        TLIBC_LOG_ERR("Failed to clean share at path : %s, tenverr=[0x%04X]", staging.c_str(), TLIBCErrGet());
        return TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE), -1;
    }
    auto carried = std::make_unique<CopyCarried>();
    if (move::CopyWhole(szOld, staging.c_str(), ShareCopyOptions(pOpt), carried.get(), tmp.get(), oldFd) != 0) {
        const int code = CopyCode();
        move::RemoveStaging(tmp.get(), staging);
        TLIBC_LOG_ERR("Failed to copy share to other volume:%s, szDestPath:%s, tenverr=[0x%04X]", szOld,
                      staging.c_str(), code);
        return TLIBC_ERR_SET(code), -1;
    }
    move::KeepCarried(staging, tmp.get(), std::move(carried));
    return 0;
}

// The parent of a database folder must be a directory; 0 or -1.
int MakeDatabaseParent(const char* szNew)
{
    const std::string parent(szNew, strrchr(szNew, '/'));
    struct stat st;
    if (lstat(parent.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return 0;
        }
        unlink(parent.c_str());
    }
    if (mkdir(parent.c_str(), 0700) != 0) {
        TLIBC_LOG_ERR("Failed to mkdir : %s , reason=%m", parent.c_str());
        TLIBC_ERR_SET(errno == ENOSPC ? static_cast<int>(TLIBC_ERR_DISK_FULL) : static_cast<int>(TENV_ERR_MKDIR));
        return -1;
    }
    return 0;
}

// Operation 2.
int MoveFromTmp(const char* szOld, const char* szNew, int oldFd)
{
    std::string staging;
    if (!OnVolume(szOld) || !OnVolume(szNew) || !move::StagingPath(szNew, &staging)) {
        TLIBC_LOG_ERR("Parameters error.");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // Decided before the new path is replaced: one folder spelled two ways
    // is moved in place, and then has no old folder to remove.
    const qvx::Place place = move::CheckApart(szOld, szNew, true);
    if (place == qvx::Place::kUnknown) {
        return -1;
    }
    const bool inPlace = place == qvx::Place::kAt;
    const bool database =
        strcmp(staging.c_str() + staging.rfind('/') + 1, "mysql") == 0 && strstr(szNew, "@database") != nullptr;
    if (database && MakeDatabaseParent(szNew) != 0) {
        return TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE), -1;
    }
    // The old folder, held before anything at the new path gives way (in
    // place, it is what gives way): its ACL goes to the copy.
    qvx::Fd old(oldFd >= 0 ? fcntl(oldFd, F_DUPFD_CLOEXEC, 0) : -1);
    if (!old && !database) {
        old = qvx::OpenFolderNoLinks(szOld);
    }
    // What the copy carried, taken before its folder moves; the folder moved
    // out of the held "@tmp" into the new path's folder, held with no link on
    // the way.
    std::unique_ptr<CopyCarried> carried = move::TakeCarried(staging);
    const std::string name = staging.substr(staging.rfind('/') + 1);
    const std::string newPath = szNew;
    const qvx::Fd tmp = StagingTmp(staging, MoveTmp::kOpen);
    const qvx::Fd parent = qvx::OpenFolderNoLinks(newPath.substr(0, newPath.rfind('/')).c_str());
    qvx::Fd moved;
    if (!tmp || !parent) {
        TLIBC_LOG_ERR("Failed to change share to other volume:%s, szDestPath:%s, errno=%d/%m", staging.c_str(), szNew,
                      errno);
        TLIBC_ERR_SET(TENV_ERR_FOLDER_RENAME);
    }
    if (!tmp || !parent ||
        move::PlaceStaged({tmp.get(), name}, parent.get(), copy::BaseName(newPath), szNew, database ? 0700 : 0777,
                          &moved) != 0) {
        // Nothing moved: the staged copy waits with its record, for the
        // caller's next step (operation 4 clears it).
        if (tmp) {
            move::KeepCarried(staging, tmp.get(), std::move(carried));
        }
        return -1;
    }
    if (!database) {
        if (!old) {
            TLIBC_LOG_ERR("Failed to copy ACL from [%s] to [%s]: the old folder cannot be held", szOld, szNew);
        } else if (!ea::AclTool("-copy", old.get(), moved.get())) {
            TLIBC_LOG_ERR("Failed to copy ACL from [%s] to [%s]", szOld, szNew);
        }
    }
    syslog(LOG_DEBUG, "%s:%d [%s][%s]", __FILE_NAME__, __LINE__, szOld, szNew);
    if (!inPlace && !move::RemoveMoved(szOld, *carried)) {
        TLIBC_LOG_ERR("Failed to remove the dir which path=%s and type=[0]", szOld);
    }
    return 0;
}

// Operation 4.
int CleanTmp(const char* szNew)
{
    std::string staging;
    if (szNew == nullptr || !move::StagingPath(szNew, &staging)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    move::DropCarried(staging);
    if (SHAREIRemoveDir(staging.c_str(), 0) < 0) {
        TLIBC_LOG_ERR("Failed to remove the dir which path =%s and type = [0]", staging.c_str());
        return -1;
    }
    return 0;
}

// Operation 8.
int CopyDirect(const char* szOld, const char* szNew, const TENV_COPY_OPT* pOpt, int oldFd)
{
    if (!OnVolume(szOld) || !OnVolume(szNew)) {
        TLIBC_LOG_ERR("Parameters error.");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // The old folder goes after the copy: it must be another folder.
    if (move::CheckApart(szOld, szNew, false) == qvx::Place::kUnknown || CheckTargetVolume(szNew) != 0) {
        return -1;
    }
    CopyCarried carried;
    if (move::CopyWhole(szOld, szNew, ShareCopyOptions(pOpt), &carried, -1, oldFd) != 0) {
        // What the copy wrote stays with what stood there before it (the new
        // path may be an existing store): by name the two are one. A store
        // made for the copy goes whole with its caller's undo.
        const int code = CopyCode();
        TLIBC_LOG_ERR("Failed to copy share to other volume:%s, szDestPath:%s, tenverr=[0x%04X]", szOld, szNew, code);
        return TLIBC_ERR_SET(code), -1;
    }
    // What the copy carried goes where it lies; what it skipped stays there.
    if (!move::RemoveMoved(szOld, carried)) {
        TLIBC_LOG_ERR("Failed to remove the dir which path=%s and type=[0]", szOld);
    }
    return 0;
}

}  // namespace

int TENVShareMove(const char* szOldPath, const char* szNewPath, int op, TENV_COPY_OPT* pOpt)
{
    return qvx::shares::ShareMove(szOldPath, -1, szNewPath, op, pOpt);
}

int qvx::shares::ShareMove(const char* szOldPath, int oldFd, const char* szNewPath, int op, TENV_COPY_OPT* pOpt)
{
    switch (op) {
    case TENV_SHARE_MOVE_COPY_TMP:
        return CopyToTmp(szOldPath, szNewPath, pOpt, oldFd);
    case TENV_SHARE_MOVE_FROM_TMP:
        return MoveFromTmp(szOldPath, szNewPath, oldFd);
    case TENV_SHARE_MOVE_ALL:
        if (CopyToTmp(szOldPath, szNewPath, pOpt, oldFd) != 0) {
            TLIBC_LOG_ERR("Failed to Copy share's data to @tmp: oldpath = %s , newpath = %s, errno=0x%X\n", szOldPath,
                          szNewPath, TLIBCErrGet());
            return -1;
        }
        if (MoveFromTmp(szOldPath, szNewPath, oldFd) != 0) {
            const int code = TLIBCErrGet();
            TLIBC_LOG_ERR("Failed to move share's data from @tmp: oldpath = %s , newpath = %s, errno=0x%X\n", szOldPath,
                          szNewPath, code);
            CleanTmp(szNewPath);
            return TLIBC_ERR_SET(code), -1;
        }
        return 0;
    case TENV_SHARE_MOVE_CLEAN_TMP:
        return CleanTmp(szNewPath);
    case TENV_SHARE_MOVE_DIRECT:
        return CopyDirect(szOldPath, szNewPath, pOpt, oldFd);
    default:
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
}
