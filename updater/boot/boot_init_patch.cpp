#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <syslog.h>

#include "boot_saved.h"
#include "core/err.h"
#include "image/image_util.h"
#include "updater/boot.h"
#include "updater/state.h"

int TENVBootInitPatch(void)
{
    // A new plan: nothing of this run is saved yet.
    BootSavedReset();
    qvx::image::ReleaseImages();
    for (int i = 0; i < gnPatchInfo && gPatchInfo[i].pszPartName != nullptr; ++i) {
        UPDT_PATCH_ENTRY& row = gPatchInfo[i];
        struct stat st;
        // An image is taken only as a regular file, and copied later from the
        // descriptor opened here: a FIFO would hang the run, a device or a
        // link would put what it leads to onto the boot partition.
        qvx::Fd image;
        const qvx::Opened opened = qvx::image::OpenPackageFile(row.pszFileName, &image, &st);
        if (opened == qvx::Opened::kAbsent) {
            row.fneedupdate = 0;
            if (row.fMandatory) {
                TLIBC_LOG_ERR("Lake of %s for upgrade", row.pszFileName);
                return -1;
            }
            std::string onBoot = std::string(TENV_BOOT_MOUNT) + "/" + row.pszFileName;
            if (stat(onBoot.c_str(), &st) != 0 && errno != ENOENT) {
                TLIBC_LOG_ERR("Failed to stat file %s", onBoot.c_str());
                return -1;
            }
            continue;
        }
        if (opened != qvx::Opened::kOk) {
            syslog(LOG_ERR, "%s(%d): failed to stat file %s", "TENVBootInitPatch", __LINE__, row.pszFileName);
            return -1;
        }
        row.fneedupdate = 1;
        qvx::image::HoldImage(i, std::move(image));
    }
    return 0;
}
