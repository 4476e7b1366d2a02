/*
 * Judges and removes what a staging left at a name on the held data volume. OpenStagingVolume
 * hands out a duplicate of the held descriptor. StagedFormAt classifies a name relative to such a
 * descriptor without following links. RemoveStaged deletes only when StagedFormAt returns 1, then
 * syncs the volume's folder.
 */
#include "staged_form.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/err.h"
#include "qvx/open_regular.h"
#include "qvx/remove_tree.h"
#include "shares/share.h"
#include "updater/stage.h"
#include "updater/state.h"

namespace qvx::updater {

std::string OnVolume(const char* name) { return std::string(gszVolume) + "/" + name; }

bool IsFolderForm(const char* name) { return strcmp(name, UPDT_STAGED_PACKAGES) == 0; }

qvx::Fd OpenStagingVolume()
{
    // The volume the run judged and holds: what is staged there is what the
    // next boot takes and runs.
    qvx::Fd vol(gVolumeFd >= 0 ? fcntl(gVolumeFd, F_DUPFD_CLOEXEC, 0) : -1);
    if (!vol) {
        TLIBC_LOG_ERR("%s is not held as the data volume: nothing staged there", gszVolume);
    }
    return vol;
}

int StagedFormAt(int vol, const char* name, struct stat* pSt)
{
    struct stat own {};
    struct stat& st = pSt != nullptr ? *pSt : own;
    // AT_SYMLINK_NOFOLLOW judges a link as itself, so a link at the name fails both type checks
    // and is refused.
    if (fstatat(vol, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return 0;
        }
        TLIBC_LOG_ERR("cannot look at %s/%s [%m]", gszVolume, name);
        return -1;
    }
    const bool folder = IsFolderForm(name);
    if ((folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) || st.st_uid != 0 ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        TLIBC_LOG_ERR("%s/%s is no form a staging made (mode %o, owner %u): left as it is", gszVolume, name,
                      unsigned(st.st_mode), unsigned(st.st_uid));
        return -1;
    }
    if (folder) {
        TENV_SHARE* share = nullptr;
        const int found = TENVShareGetByAttrStr(OnVolume(name).c_str(), TENV_SHARE_ATTR_PATH, &share);
        TENVShareFree(share);
        // Only the no-share error proves that no share owns the folder; any other lookup error
        // refuses as well.
        if (found == 0 || TLIBCErrGet() != TENV_ERR_NO_SHARE) {
            TLIBC_LOG_ERR("%s/%s is %s: left as it is", gszVolume, name,
                          found == 0 ? "a share's folder" : "no folder the share database can vouch for");
            return -1;
        }
    }
    return 1;
}

bool RemoveStaged(int vol, const char* name)
{
    const int at = StagedFormAt(vol, name);
    if (at <= 0) {
        return at == 0;
    }
    if (!qvx::RemoveTreeAt(vol, name)) {
        TLIBC_LOG_ERR("remove %s fail [%m]", OnVolume(name).c_str());
        return false;
    }
    // The sync makes the removal durable before true is returned.
    return fsync(vol) == 0;
}

}  // namespace qvx::updater
