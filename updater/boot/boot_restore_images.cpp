#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "boot_files.h"
#include "boot_saved.h"
#include "core/err.h"
#include "qvx/open_regular.h"
#include "updater/boot.h"
#include "updater/state.h"

// Puts one file of the boot partition back as this run found it: its saved
// copy, or no file where there was none. Without a copy of this run nothing
// is known of the old file, so the new one stays (a boot partition without
// its kernel or ramdisk does not start at all). The copy is taken through
// the backup folder this run made and holds. false when it could not be put
// back.
static bool RestoreOne(int row, const char* name, bool mandatory)
{
    std::string onBoot = std::string(TENV_BOOT_MOUNT) + "/" + name;
    BootSaved saved = BootSavedGet(row);
    if (mandatory && saved == BOOT_SAVED_ABSENT) {
        saved = BOOT_SAVED_NONE;
    }
    switch (saved) {
    case BOOT_SAVED_COPY: {
        qvx::Fd copy;
        if (BootBackupDir() >= 0 &&
            qvx::OpenRegularAt(BootBackupDir(), name, O_RDONLY, qvx::Trust::kRootOnly, &copy) == qvx::Opened::kOk &&
            BootFileReplace(name, copy.get()) == 0) {
            return true;
        }
        break;
    }
    case BOOT_SAVED_ABSENT:
        if (unlink(onBoot.c_str()) == 0 || errno == ENOENT) {
            return true;
        }
        break;
    case BOOT_SAVED_NONE:
        TLIBC_LOG_ERR("Restore [%s] fail, no copy of it saved by this run", name);
        return false;
    }
    TLIBC_LOG_ERR("Restore [%s] fail, remove it from tenvboot", name);
    return false;
}

int TENVBootRestoreImages(void)
{
    int ret = 0;
    for (int i = 0; i < gnPatchInfo && gPatchInfo[i].pszPartName != nullptr; ++i) {
        const UPDT_PATCH_ENTRY& row = gPatchInfo[i];
        // Also a file an interrupted install this run resumed replaced and
        // saved, where this package brings none.
        const bool replaced = row.fneedupdate == 1 || BootSavedGet(i) != BOOT_SAVED_NONE;
        if (replaced && !RestoreOne(i, row.pszFileName, row.fMandatory != 0)) {
            ret = -1;
        }
    }
    if (!RestoreOne(BOOT_SAVED_CKSUM_ROW, TENV_BOOT_CKSUM_NAME, false)) {
        ret = -1;
    }
    // The partition is as it was before the install: nothing of it is left
    // for a later run to resume (a record left by a failed removal resumes
    // from copies that match the partition).
    if (ret == 0) {
        qvx::boot::RecordRemove();
    }
    return ret;
}
