#include <cstring>
#include <strings.h>

#include "core/err.h"
#include "storage/disk.h"
#include "updater/check.h"
#include "updater/report.h"
#include "updater/state.h"

namespace {

// The system installed on the disk must not be newer than the package either;
// a disk without a readable system passes.
int CheckDiskSystem(const UPDT_PATCH_VERSION* pVer, int bInstallEnv)
{
    char szDev[32] = {};
    if (TENVDiskSysDevicePathGet(szDev, sizeof(szDev)) != 0 || UPDTMount(szDev, UPDT_SYS_ROOT_MOUNT) != 0) {
        TLIBC_LOG_ERR("fail to mount root partition at %s", UPDT_SYS_ROOT_MOUNT);
        return UPDT_ERR_MOUNT_SYS;
    }
    UPDT_SYS_VERSION disk{};
    int err = 0;
    if (UPDTGetSystemVersion(UPDT_SYS_ROOT_MOUNT, &disk, &err) != 0) {
        return 0;
    }
    if (UPDTCheckVersion(&disk, pVer, bInstallEnv, UPDT_CHECK_SAME_BUILD, &err) != 0) {
        return err;
    }
    return 0;
}

int Analyze(int bInstallEnv, UPDT_PATCH_VERSION* pVer)
{
    int err = 0;
    if (UPDTGetPatchVersion(gszUpdateDir, pVer, &err) != 0) {
        return err;
    }
    if (!UPDTCheckSysPartitionSize(pVer->extractsize)) {
        UPDTWriteExtraMsg(UPDT_MSG_SYSVOL_INSUFFICIENT);
        return UPDT_ERR_SPACE;
    }
    UPDT_SYS_VERSION sys{};
    if (UPDTGetSystemVersion("/", &sys, &err) != 0 ||
        UPDTCheckVersion(&sys, pVer, bInstallEnv, UPDT_CHECK_NEWER, &err) != 0) {
        return err;
    }
    if (strncasecmp(sys.unique, pVer->unique, UPDT_UNIQUE_LEN - 1) != 0) {
        TLIBC_LOG_ERR("Org Unique = [%s], New Unique=[%s]", sys.unique, pVer->unique);
        return UPDT_ERR_MODEL;
    }
    if (CheckPackageSize(pVer->packageextractsize) != 0) {
        return UPDT_ERR_SPACE;
    }
    return bInstallEnv ? CheckDiskSystem(pVer, bInstallEnv) : 0;
}

}  // namespace

int UPDTAnalyze(int bInstallEnv, UPDT_PATCH_VERSION* pVer)
{
    if (pVer == nullptr) {
        TLIBC_LOG_ERR("bad parameters");
        return -1;
    }
    memset(pVer, 0, sizeof(*pVer));
    int code = Analyze(bInstallEnv, pVer);
    // Whatever happened, nothing of the disk stays mounted; the result of the
    // unmount does not matter (nothing may have been mounted).
    UPDTUmount(UPDT_SYS_ROOT_MOUNT);
    return code;
}
