/*
 * Decides whether a package may replace a system from the two parsed versions, and logs the
 * upgrade step when it may.
 */
#include <cstdio>

#include "core/err.h"
#include "updater/check.h"
#include "updater/report.h"

int UPDTCheckVersion(const UPDT_SYS_VERSION* pSys, const UPDT_PATCH_VERSION* pPatch, int bInstallEnv, int mode,
                     int* pErr)
{
    if (pSys == nullptr || pPatch == nullptr || pErr == nullptr) {
        TLIBC_LOG_ERR("bad parameters");
        return -1;
    }
    // Either side at major 1 or below is refused, whatever the mode.
    if (pSys->major <= 1 || pPatch->major <= 1) {
        TLIBC_LOG_ERR("orgMajorVersion=%d, patch version: %d", pSys->major, pPatch->major);
        *pErr = UPDT_ERR_MAJOR;
        return -1;
    }
    // The installer puts a whole system on the disk, so only a running system
    // must have passed the releases that changed the update path.
    if (!bInstallEnv && pSys->qvxversion < 400) {
        TLIBC_LOG_ERR("orgQVXVersion=%d", pSys->qvxversion);
        // The message depends on how old the system is: qvxversion 200 or below gets one, 201 to
        // 399 the other. The installer skips this check.
        UPDTWriteExtraMsg(pSys->qvxversion <= 200 ? UPDT_MSG_UPGRADE_TO_22_FIRST : UPDT_MSG_UPGRADE_TO_40_FIRST);
        *pErr = UPDT_ERR_TOO_OLD;
        return -1;
    }
    // The disk check accepts an equal build and the newer check does not: with both at 1000,
    // UPDT_CHECK_SAME_BUILD passes and any other mode fails.
    bool tooOld = mode == UPDT_CHECK_SAME_BUILD ? pPatch->build < pSys->build : pPatch->build <= pSys->build;
    TLIBC_LOG_ERR("orgBuildNumber = %d, newBuildNumber=%d", pSys->build, pPatch->build);
    if (tooOld) {
        *pErr = UPDT_ERR_BUILD;
        return -1;
    }
    char szLine[256];
    snprintf(szLine, sizeof(szLine), "Upgrade from version %d.%d.%d.%d to version %d.%d.%d.%d", pSys->major,
             pSys->minor, pSys->buildphase, pSys->build, pPatch->major, pPatch->minor, pPatch->buildphase,
             pPatch->build);
    UPDTWriteLog(szLine);
    return 0;
}
