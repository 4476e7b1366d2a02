/*
 * Checks, in the install environment only, whether the package on the chosen volume may go onto
 * the system on the disk: it mounts the system partition, reads both versions and compares them,
 * then unmounts, even when the mount or a check failed.
 */
#include "run/run.h"

#include "core/err.h"
#include "storage/disk.h"
#include "updater/state.h"

namespace qvx::updater {

int DiskCheck()
{
    if (!gbInstallEnv) {
        TLIBC_LOG_ERR("Bad parameters: is network install: %d", gbInstallEnv);
        return kExitBadUsage;
    }
    int code = 0;
    char dev[32] = "";
    if (TENVDiskSysDevicePathGet(dev, sizeof(dev)) != 0 || UPDTMount(dev, UPDT_SYS_ROOT_MOUNT) != 0) {
        TLIBC_LOG_ERR("fail to mount root partition at %s", UPDT_SYS_ROOT_MOUNT);
        // Code 5 means the system partition could not be found or mounted.
        code = 5;
    } else {
        UPDT_SYS_VERSION sys{};
        UPDT_PATCH_VERSION patch{};
        int err = 0;
        if (UPDTGetSystemVersion(UPDT_SYS_ROOT_MOUNT, &sys, &err) != 0) {
            code = 0;  // a disk without a readable system takes any package
        } else if (UPDTGetPatchVersion(gszVolume, &patch, &err) != 0) {
            code = err;
        } else if (UPDTCheckVersion(&sys, &patch, 1, UPDT_CHECK_SAME_BUILD, &err) != 0) {
            code = err;
        }
    }
    UPDTUmount(UPDT_SYS_ROOT_MOUNT);
    return code;
}

}  // namespace qvx::updater
