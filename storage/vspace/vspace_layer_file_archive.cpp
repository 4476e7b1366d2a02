#include <cerrno>
#include <sys/stat.h>

#include "core/err.h"
#include "core/proc.h"
#include "storage/vspace_layer.h"

int TENVVSpaceLayerFileArchive(void)
{
    // An appliance whose space map was never dumped has no /etc/space yet;
    // without it the first layer recorded would be reported as failed
    // although its line is written.
    if (mkdir("/etc/space", 0700) != 0 && errno != EEXIST) {
        TLIBC_LOG_ERR("failed to mkdir /etc/space, errno=%m");
        return TLIBC_ERR_SET(TLIBC_ERR_CHILD), -1;
    }
    int status = TLIBCProcExec("/bin/cp", "-f", kVSpaceLayerStatusFile, kVSpaceLayerArchiveFile, nullptr);
    if (status != 0) {
        if (status > 0) {
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        }
        TLIBC_LOG_ERR("/bin/cp -f %s %s failed, status=%d", kVSpaceLayerStatusFile, kVSpaceLayerArchiveFile, status);
        return -1;
    }
    return 0;
}
