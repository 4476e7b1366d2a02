#include "run/run.h"

#include "core/err.h"
#include "updater/boot.h"

namespace qvx::updater {

// Unverified or half-staged images must not boot next time.
void RestoreBootImages(bool locked)
{
    if (!locked && TENVBootPartitionUnlock() != 0) {
        TLIBC_LOG_ERR("fail to unlock boot partition");
        return;
    }
    if (TENVBootRestoreImages() != 0) {
        TLIBC_LOG_ERR("fail to restore images");
    }
    if (!locked) {
        TENVBootPartitionLock();
    }
}

}  // namespace qvx::updater
