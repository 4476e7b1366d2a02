/*
 * Rewrites the scheduled command of the tasks of each backup kind, entries 0 through 3 of
 * kBackupKind. A kind that fails is logged and the next one is still tried; the step always
 * returns 0.
 */
#include "core/err.h"
#include "sched_steps.h"
#include "updater/config.h"

int UpdateBackupSchedCommand(void)
{
    static const char* const kFailed[] = {
        "UpdateBackupSchedSetting() failed, local backup.",
        "UpdateBackupSchedSetting() failed, network backup.",
        "UpdateBackupSchedSetting() failed, s3 backup",
        "UpdateBackupSchedSetting() failed, lun backup",
    };
    // The LUN file once, with the values its two types share.
    for (int type = 0; type <= 3; ++type) {
        const qvx::updater::BackupKind& kind = qvx::updater::kBackupKind[type];
        if (UpdateBackupSchedSetting(kind.file, kind.program, kind.format) != 0) {
            TLIBC_LOG_ERR("%s", kFailed[type]);
        }
    }
    return 0;
}
