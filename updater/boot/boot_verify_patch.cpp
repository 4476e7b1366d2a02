/*
 * Checks the mounted boot partition against its checksum list, trailer optional; a group update
 * skips this and passes.
 */
#include <syslog.h>

#include "updater/boot.h"
#include "updater/cksum.h"
#include "updater/state.h"

int TENVBootVerifyPatch(void)
{
    if (gbGroupUpdate) {
        return 0;
    }
    if (TENVCksumVerifyDir(TENV_BOOT_MOUNT) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to copy checksum file.", "TENVBootVerifyPatch", __LINE__);
        return -1;
    }
    return 0;
}
