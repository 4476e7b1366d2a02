/*
 * Writes 0 to md/writebio for every RAID 5 or RAID 6 array behind the volume that holds a share's
 * path. The volume path comes from the share path; the spaces filtered on it are enumerated, and
 * each space's RAID list is walked. The first failing write makes the result -1 and ends both
 * loops.
 */
#include <linux/limits.h>
#include <syslog.h>

#include <string>

#include "core/err.h"
#include "core/info.h"
#include "qvx/run.h"
#include "shares/share_set.h"
#include "storage/space.h"

int SHAREIWriteBioDisable(const char* szSharePath)
{
    // Where USB volumes are supported, the step is skipped and counts as done.
    if (TLIBCConfKeyIsYes("support_usb_volume") == 1) {
        return 0;
    }
    char volPath[PATH_MAX - 1];
    if (TENVShareVolPathGet(szSharePath, volPath, sizeof(volPath)) != 0) {
        TLIBC_LOG_ERR("can't get volume path of share:[%s] ", szSharePath);
        return -1;
    }
    SPACE_FILTER filter{.szReference = volPath};
    SPACE_INFO* spaces = nullptr;
    // Finding no space fails just as an error does; the list is freed on every return.
    if (TENVSpaceInfoEnum(&filter, &spaces) <= 0) {
        TLIBC_LOG_ERR("Failed to get space info of path[%s]", szSharePath);
        TENVSpaceInfoListFree(spaces);
        return -1;
    }
    int rc = 0;
    for (const SPACE_INFO* space = spaces; space != nullptr && rc == 0; space = space->next) {
        for (const RAID_LIST* node = space->pRaidList; node != nullptr; node = node->next) {
            const RAID_INFO* raid = node->pInfo;
            if (raid == nullptr || (raid->level & (RAID_LEVEL_5 | RAID_LEVEL_6)) == 0) {
                continue;
            }
            // The md number is an integer of ours: nothing outside reaches the shell.
            const std::string cmd = "/bin/echo 0 > /sys/block/md" + std::to_string(raid->mdNum) + "/md/writebio";
            if (!qvx::Run(qvx::ShellLine(cmd), {}).Ok()) {
                TLIBC_LOG_ERR("Failed to modify [%s]", cmd.c_str());
                rc = -1;
                // The break ends only the RAID loop; rc == 0 in the outer condition stops the
                // spaces loop.
                break;
            }
        }
    }
    TENVSpaceInfoListFree(spaces);
    return rc;
}
