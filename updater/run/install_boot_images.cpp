/*
 * Unlocks the boot partition, readies the patch, backs up the current images, installs the new
 * ones and verifies them, then locks the partition again, raising the patch stage's progress from
 * 10 to 100 on the way. Every failure after the unlock locks the partition again before it returns
 * its code. A failed install or verify first puts the saved images back.
 */
#include "run/run.h"

#include "core/err.h"
#include "updater/boot.h"
#include "updater/state.h"

namespace qvx::updater {

int InstallBootImages(Run* run, const Options& o, bool* rollback)
{
    if (TENVBootPartitionUnlock() != 0) {
        TLIBC_LOG_ERR("fail to unlock boot partition");
        return kErrBootDevice;
    }
    Progress(run, UPDT_STAGE_PATCH, 10);
    if (TENVBootInitPatch() != 0) {
        TLIBC_LOG_ERR("fail to initialize patch info");
        TENVBootPartitionLock();
        return kErrPlan;
    }
    Progress(run, UPDT_STAGE_PATCH, 30);
    // A group update makes no backup and never looks for the record of an interrupted update.
    if (!gbGroupUpdate && TENVBootBackupImages() != 0) {
        TLIBC_LOG_ERR("failed to backup images");
        TENVBootPartitionLock();
        return kErrBackup;
    }
    if (!gbGroupUpdate && qvx::boot::Resumed(&run->recordWritten)) {
        run->resumed = true;
        NoteResumed();
    }
    Progress(run, UPDT_STAGE_PATCH, 40);
    if (TENVBootInstallPatch(o.rFlag ? 1 : 0) != 0) {
        TLIBC_LOG_ERR("failed to install images");
        // The partition is still unlocked here, so true tells RestoreBootImages not to unlock or
        // lock it itself.
        RestoreBootImages(run, true);
        TENVBootPartitionLock();
        return kErrCopyImages;
    }
    Progress(run, UPDT_STAGE_PATCH, 60);
    // Verification is skipped with rFlag or in a group update; only its failure sets the rollback.
    if (!o.rFlag && !gbGroupUpdate && TENVBootVerifyPatch() != 0) {
        TLIBC_LOG_ERR("failed to verify images");
        RestoreBootImages(run, true);
        TENVBootPartitionLock();
        *rollback = true;
        return kErrBootDevice;
    }
    Progress(run, UPDT_STAGE_PATCH, 70);
    TENVBootPartitionLock();
    Progress(run, UPDT_STAGE_PATCH, 80);
    Progress(run, UPDT_STAGE_PATCH, 100);
    return 0;
}

}  // namespace qvx::updater
