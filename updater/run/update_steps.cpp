/*
 * Runs the analysis, takes the flash driver's buffer, runs the bootloader script, installs the
 * images on the boot device or the flash, then stages the patch and upgrades the configuration. A
 * failure stores its code in run->code. The result is true only for an install failure that asks
 * for the rollback, or for a failed staging.
 */
#include "run/run.h"

#include <cerrno>
#include <cstring>

#include "core/err.h"
#include "updater/config.h"
#include "updater/state.h"

namespace qvx::updater {
namespace {

constexpr const char* kInstalledVersion = "/etc.defaults/VERSION";

}  // namespace

bool UpdateSteps(Run* run, const Options& o, bool usbBoot)
{
    Progress(run, UPDT_STAGE_ANALYZE, 10);
    // With rFlag or in a group update, run->version stays unfilled; staging below is skipped under
    // the same condition, so nothing reads it.
    if (!o.rFlag && !gbGroupUpdate) {
        int code = UPDTAnalyze(gbInstallEnv, &run->version);
        if (code != 0) {
            TLIBC_LOG_ERR("fail to analyze, error = %d, %s", code, strerror(errno));
            run->code = code;
            return false;
        }
        Progress(run, UPDT_STAGE_ANALYZE, 100);
    }
    // UpdateRun frees this buffer with DriverBuffer(0) however the steps end.
    if (DriverBuffer(1) != 0) {
        run->code = kErrDriverBuf;
        return false;
    }

    Progress(run, UPDT_STAGE_PATCH, 0);
    if (TENVRedBootUpdCheckAndApply() != 0) {
        TLIBC_LOG_ERR("fail to check if the uboot update is needed");
        run->code = kErrPlan;
        return false;
    }
    bool rollback = false;
    int code = usbBoot ? InstallBootImages(run, o, &rollback) : InstallFlashImages(run, &rollback);
    if (code != 0) {
        run->code = code;
        return rollback;
    }

    Progress(run, UPDT_STAGE_COPY, 0);
    if (!o.rFlag && !gbGroupUpdate && UPDTStagePatch(&run->version, o.xFlag ? 1 : 0) != 0) {
        run->code = kErrStaging;
        if (usbBoot) {
            // false, because the install has already locked the boot partition again;
            // RestoreBootImages then unlocks and relocks it itself.
            RestoreBootImages(run, false);
        }
        return true;
    }
    // Not done in the install environment; its result is not checked.
    if (!gbInstallEnv) {
        UPDTDoConfigUpgrade(kInstalledVersion, "all", 0);
    }
    Progress(run, UPDT_STAGE_COPY, 100);
    Progress(run, UPDT_STAGE_READY, 0);
    static const char kDone[] = "Congratulation!! The update has been completed!!";
    TLIBC_LOG_ERR("%s", kDone);
    UPDTWriteLog(kDone);
    return false;
}

}  // namespace qvx::updater
