#include <unistd.h>

#include <cerrno>

#include "core/err.h"
#include "updater/config.h"

int UpdateUnlinkManUtil(void)
{
    static const char kFile[] = "/usr/tenv/etc/manutil.conf";
    int ret = 0;
    // Already gone is the wanted state: every boot runs this step again.
    if (unlink(kFile) != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("Failed to update [%s], errno=%m", kFile);
        ret = -1;
    }
    TLIBC_LOG_ERR("%s, err: %d", "UpdateUnlinkManUtil", ret);
    return ret;
}
