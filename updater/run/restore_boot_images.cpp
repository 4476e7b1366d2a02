#include "run/run.h"

#include "core/err.h"
#include "updater/boot.h"

namespace qvx::updater {

// Unverified or half-staged images must not boot next time.
bool RestoreBootImages(Run* run, bool locked)
{
    if (!locked && TENVBootPartitionUnlock() != 0) {
        TLIBC_LOG_ERR("fail to unlock boot partition");
        return false;
    }
    const bool restored = TENVBootRestoreImages() == 0;
    if (!restored) {
        TLIBC_LOG_ERR("fail to restore images");
    }
    if (!locked) {
        TENVBootPartitionLock();
    }
    // The boot partition is as it was before the interrupted update: what
    // that update staged for the next boot belongs to the images that are gone.
    if (restored && run->resumed) {
        RemoveStagedSince(run->recordWritten);
    }
    return restored;
}

}  // namespace qvx::updater
