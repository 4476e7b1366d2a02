/*
 * Progress goes back to stage A at 0 before the update log is rotated and its start line written.
 */
#include "run/run.h"

#include "core/err.h"

namespace qvx::updater {

void StartRecords()
{
    if (!UpdateLockHeld()) {
        return;
    }
    TLIBC_LOG_ERR("Start of the updater...");
    UPDTSetProgress(UPDT_STAGE_ANALYZE, 0);
    UPDTRotateLog();
    UPDTWriteLog("Start of the update...");
}

}  // namespace qvx::updater
