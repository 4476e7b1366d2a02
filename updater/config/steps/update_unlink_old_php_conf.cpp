#include <unistd.h>

#include <cerrno>

#include "core/err.h"
#include "updater/config.h"

int UpdateUnlinkOldPHPConf(void)
{
    int ret = 0;
    // Already gone is the wanted state: every boot runs this step again.
    if (unlink("/usr/tenv/etc/php.ini") != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("Failed to remove /usr/tenv/etc/php.ini, errno=(%m)");
        ret = -1;
    }
    TLIBC_LOG_ERR("%s, err: %d", "UpdateUnlinkOldPHPConf", ret);
    return ret;
}
