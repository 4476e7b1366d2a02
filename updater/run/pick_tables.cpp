/*
 * Fills the global patch table from one of three templates, chosen by usbBoot and then by whether
 * the appliance is junior; on flash appliances it also sets the MTD partition device and the
 * device table.
 */
#include "run/run.h"

#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "updater/image.h"
#include "updater/state.h"

namespace qvx::updater {
namespace {

template <size_t N>
void CopyTemplate(const UPDT_PATCH_ENTRY (&rows)[N])
{
    static_assert(N < UPDT_PATCH_MAX);
    // The whole table is cleared first, so rows past the N copied from the template hold nothing
    // left from an earlier pick.
    memset(gPatchInfo, 0, sizeof(gPatchInfo));
    memcpy(gPatchInfo, rows, sizeof(rows));
    gnPatchInfo = N;
}

}  // namespace

void PickTables(bool usbBoot)
{
    // A boot-device appliance leaves gszDevMtdPartition and gMtdDevices as they were.
    if (usbBoot) {
        CopyTemplate(gPatchInfoUsbBoot);
        TLIBC_LOG_ERR("The TenvBoot partitions exist.");
        return;
    }
    // Only exactly 1 picks the junior tables; any other result, an error included, gives the other
    // ones.
    if (TENVManUtilIsJunior() == 1) {
        snprintf(gszDevMtdPartition, sizeof(gszDevMtdPartition), "%s", "/dev/mtd5");
        CopyTemplate(gPatchInfoJunior);
        memcpy(gMtdDevices, gMtdDevicesJunior, sizeof(gMtdDevicesJunior));
        TLIBC_LOG_ERR("This is junior, gszDevMtdPartition=[%s]", gszDevMtdPartition);
    } else {
        snprintf(gszDevMtdPartition, sizeof(gszDevMtdPartition), "%s", "/dev/mtd7");
        CopyTemplate(gPatchInfoOther);
        memcpy(gMtdDevices, gMtdDevicesOther, sizeof(gMtdDevicesOther));
        TLIBC_LOG_ERR("This is not junior, gszDevMtdPartition=[%s]", gszDevMtdPartition);
    }
}

}  // namespace qvx::updater
