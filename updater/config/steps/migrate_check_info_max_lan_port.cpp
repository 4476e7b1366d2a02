#include "config/steps/settings_hold.h"
#include "core/conf.h"
#include "core/err.h"
#include "step_log.h"
#include "updater/config.h"

int MigrateCheckInfoMaxLanPort(void)
{
    static const char kName[] = "MigrateCheckInfoMaxLanPort";
    char port[32] = "";
    int ret = -1;
    // The number of LAN ports is the model's: settings carried over from
    // another model must not keep its count.
    if (TLIBCFileGetKeyValue(TLIBC_INFO_DEFAULTS_FILE, "maxlanport", port, sizeof(port), 0) <= 0) {
        STEP_LOG_ERR_STATE("[%s] failed to get maxlanport from /etc.defaults/tenvinfo.conf errno=", kName);
    } else if (qvx::updater::SettingsHold(kName).Set("maxlanport", port) < 0) {
        STEP_LOG_ERR_STATE("[%s] failed to set maxlanport(%s) into /etc/tenvinfo.conf errno=", kName, port);
    } else {
        ret = 0;
    }
    TLIBC_LOG_ERR("[%s] %s !", kName, ret == 0 ? "Success" : "Failed");
    return ret;
}
