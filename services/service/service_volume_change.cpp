#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/err.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "service_volume_internal.h"
#include "services/service.h"
#include "shares/copy.h"
#include "shares/err.h"
#include "shares/share_move.h"
#include "storage/err.h"
#include "storage/fs.h"
#include "storage/volume_path.h"

namespace {

constexpr const char* kDatabaseDir = "@database";

bool MakeFolder(const std::string& path)
{
    return TENVFSMkdirP(path.c_str(), nullptr, 0, TENV_SERVICE_FOLDER_UID, TENV_SERVICE_FOLDER_GID,
                        TENV_SERVICE_FOLDER_MODE) == 0;
}

// "<volume>/@tmp", shared with the share moves: root's and writable by no
// one else, so nobody else can put a link where the copy goes.
bool TmpDir(const std::string& vol)
{
    const qvx::Fd parent(open(vol.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent || !qvx::shares::MoveTmpOpen(parent.get(), vol.c_str(), qvx::shares::MoveTmp::kKeep)) {
        TLIBC_LOG_ERR("mkdir tmp dir failed [%s/%s], %m", vol.c_str(), TENV_SHARE_TMP_DIR);
        return TLIBC_ERR_SET(TENV_ERR_MKDIR), false;
    }
    return true;
}

// A database folder to another internal volume: copied whole beside its new
// place, then renamed into it, so that the database never shows half there.
// The copy is staged in a private folder made inside "@tmp", and read from
// the old folder held open (oldFd) since its check; the old folder then gives
// up what the copy carried, and nothing of a folder put at its name since.
bool MoveDatabase(int oldFd, const std::string& oldPath, const std::string& newPath, const std::string& newVol)
{
    // The old folder may not hold another file system: the copy would take
    // in what that holds and the removal could not take the folder. Nothing
    // moves then.
    if (qvx::MountBelow(oldPath.c_str()) != 0) {
        TLIBC_LOG_ERR("Execute [rm -rf %s] failed, a file system is mounted below it", oldPath.c_str());
        return TLIBC_ERR_SET(TENV_ERR_SHARE_UNMOUNT), false;
    }
    const std::string tmp = newVol + "/" TENV_SHARE_TMP_DIR;
    if (!TmpDir(newVol)) {
        return false;
    }
    std::string priv = tmp + "/.service.XXXXXX";
    std::vector<char> name(priv.begin(), priv.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        TLIBC_LOG_ERR("mkdir tmp dir failed [%s], %m", priv.c_str());
        return TLIBC_ERR_SET(errno == ENOSPC ? static_cast<int>(TLIBC_ERR_DISK_FULL)
                                             : static_cast<int>(TENV_ERR_MKDIR)),
               false;
    }
    priv = name.data();
    const std::string staging = priv + newPath.substr(newPath.rfind('/'));
    bool ok = false;
    // The copy engine, not cp: a link below the folder is never followed,
    // and the copies keep owner, mode and times.
    TENV_COPY_OPT opt{};
    opt.bStopOnError = 1;
    opt.bKeepOwner = 1;
    opt.bNoMediaNotice = 1;
    qvx::shares::FolderCopy copy;
    const qvx::Fd privFd(open(priv.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!privFd || copy.Copy(oldFd, oldPath.c_str(), privFd.get(), staging.c_str(), opt) != 0) {
        TLIBC_LOG_ERR("Execute [cp -a %s %s] failed, %m[0x%04X %s:%d]", oldPath.c_str(), staging.c_str(), TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
    } else if (rename(staging.c_str(), newPath.c_str()) != 0) {
        TLIBC_LOG_ERR("Rename from %s to %s failed, %m", staging.c_str(), newPath.c_str());
        TLIBC_ERR_SET(TLIBC_ERR_RENAME);
    } else {
        // The move stands once the copy is in place: what the old folder
        // keeps is logged.
        if (!copy.RemoveCarried(oldPath.c_str())) {
            TLIBC_LOG_ERR("Execute [rm -rf %s] failed, %m[0x%04X %s:%d]", oldPath.c_str(), TLIBCErrGet(),
                          TLIBCErrGetFile(), TLIBCErrGetLine());
        }
        ok = true;
    }
    // Whatever is left of the copy goes with the private folder.
    if (!qvx::RemoveTree(priv.c_str())) {
        TLIBC_LOG_ERR("Execute [rm -rf %s] failed", priv.c_str());
    }
    return ok;
}

}  // namespace

int TENVServiceVolumeChange(const TENV_SERVICE_SETTING* pSetting, const char* szNewVol)
{
    TLIBC_CHECK_ARG(pSetting != nullptr && szNewVol != nullptr && szNewVol[0] != '\0', -1);
    TLIBC_CHECK_ARG(qvx::services::IsVolumePath(szNewVol), -1);
    const char* sub = nullptr;
    std::string folder;
    switch (pSetting->folderKind) {
    case TENV_SERVICE_FOLDER_SHARE:
        // A shared folder moves with its share.
        return 0;
    case TENV_SERVICE_FOLDER_HIDDEN:
        folder = std::string("@") + pSetting->szName;
        break;
    case TENV_SERVICE_FOLDER_DATABASE: {
        folder = pSetting->szName;
        sub = kDatabaseDir;
        const std::string dir = std::string(szNewVol) + "/" + kDatabaseDir;
        if (!MakeFolder(dir)) {
            TLIBC_LOG_ERR("Failed to prepare dir [%s] [0x%04X %s:%d]", dir.c_str(), TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine());
            return -1;
        }
        break;
    }
    default:
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    const std::string rest = sub != nullptr ? std::string(sub) + "/" + folder : folder;
    const std::string oldPath = std::string(pSetting->szVolPath) + "/" + rest;
    const std::string newPath = std::string(szNewVol) + "/" + rest;
    // A service's folder is a real folder right below its volume's root,
    // reached without a link on both volumes: a link a user put at either
    // name (the root of a USB or eSATA share is theirs to write) would move
    // a folder of root's, or move the data into one. The old folder is held
    // open from here on, and measured, copied and given up as held: the
    // user may swap its name for a link at any moment after this look.
    const qvx::Fd old = qvx::OpenFolderNoLinks(oldPath.c_str());
    const bool oldMissing = !old && errno == ENOENT;
    const qvx::Reach to = qvx::ReachBelow(szNewVol, newPath);
    if ((!old && !oldMissing) || (to != qvx::Reach::kDir && to != qvx::Reach::kMissing)) {
        TLIBC_LOG_ERR("%s or %s is no folder of its volume: nothing moved", oldPath.c_str(), newPath.c_str());
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // Data that does not fit is not moved at all: a copy that fills the
    // target volume would fail half-way and leave it full.
    if (old && qvx::services::FolderOutgrows("/proc/self/fd/" + std::to_string(old.get()), szNewVol) != 0) {
        TLIBC_LOG_ERR("Failed to get check free space. [Volume %s] ", szNewVol);
        return TLIBC_ERR_SET(TENV_ERR_SERVICE_NO_ROOM), -1;
    }
    VOL_NUM_INFO info{};
    if (TENVVolumePathTypeGet(newPath.c_str(), &info) != 1) {
        TLIBC_LOG_ERR("Failed to check volume type: newpath = %s [0x%04X %s:%d]", newPath.c_str(), TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    // Already there (also when spelled another way): a copy onto itself
    // would remove the folder it copied.
    if (oldPath == newPath || qvx::PlaceOf(oldPath.c_str(), newPath.c_str()) == qvx::Place::kAt) {
        return 0;
    }
    if (oldMissing) {
        // Nothing to move: the service starts afresh on the new volume.
        MakeFolder(newPath);
        return qvx::ReachBelow(szNewVol, newPath) == qvx::Reach::kDir ? 0 : -1;
    }
    if ((info.volType & (VOL_TYPE_USB | VOL_TYPE_SATA)) != 0) {
        return qvx::shares::CopyDirToExternal(oldPath.c_str(), old.get(), newPath.c_str(), 0, nullptr) == 0 ? 0 : -1;
    }
    if (pSetting->folderKind == TENV_SERVICE_FOLDER_HIDDEN) {
        return qvx::shares::ShareMove(oldPath.c_str(), old.get(), newPath.c_str(), TENV_SHARE_MOVE_ALL, nullptr) < 0
                   ? -1
                   : 0;
    }
    if (!MoveDatabase(old.get(), oldPath, newPath, szNewVol)) {
        TLIBC_LOG_ERR("change database volume from %s to %s failed.", oldPath.c_str(), newPath.c_str());
        return -1;
    }
    return 0;
}
