#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "boot_saved.h"
#include "core/err.h"
#include "qvx/remove_tree.h"
#include "qvx/run.h"
#include "updater/boot.h"
#include "updater/config.h"
#include "updater/state.h"

// Copies one file of the boot partition into the backup folder and records
// what became of it. A file the partition does not have is known absent, so
// that a restore may remove the new one.
static bool SaveOne(int row, const char* name, const std::string& dir)
{
    std::string onBoot = std::string(TENV_BOOT_MOUNT) + "/" + name;
    struct stat st;
    bool absent = lstat(onBoot.c_str(), &st) != 0 && errno == ENOENT;
    std::string cmd = "cp -f " + onBoot + " " + dir;
    if (UPDTExecute(cmd.c_str()) != 0) {
        BootSavedSet(row, absent ? BOOT_SAVED_ABSENT : BOOT_SAVED_NONE);
        if (row != BOOT_SAVED_CKSUM_ROW && gPatchInfo[row].fMandatory) {
            TLIBC_LOG_ERR("fail to backup images. %s", cmd.c_str());
            return false;
        }
        return true;
    }
    BootSavedSet(row, BOOT_SAVED_COPY);
    return true;
}

int TENVBootBackupImages(void)
{
    BootSavedReset();
    // Copies an earlier run left behind must never be taken for this run's.
    std::string path = std::string(gszVolume) + "/" + TENV_BOOT_BACKUP_DIR;
    if (!qvx::RemoveTree(path.c_str())) {
        TLIBC_LOG_ERR("fail to clear %s.", path.c_str());
        return -1;
    }
    std::string dir = qvx::ShellWord(gszVolume) + "/" + TENV_BOOT_BACKUP_DIR;
    std::string cmd = "/bin/mkdir -p " + dir;
    if (UPDTExecute(cmd.c_str()) != 0) {
        TLIBC_LOG_ERR("fail to create %s.", TENV_BOOT_BACKUP_DIR);
        return -1;
    }
    for (int i = 0; i < gnPatchInfo && gPatchInfo[i].pszPartName != nullptr; ++i) {
        if (gPatchInfo[i].fneedupdate == 1 && !SaveOne(i, gPatchInfo[i].pszFileName, dir)) {
            return -1;
        }
    }
    // The list goes with the images: a restore must not leave new lines
    // beside old images.
    SaveOne(BOOT_SAVED_CKSUM_ROW, TENV_BOOT_CKSUM_NAME, dir);
    return 0;
}
