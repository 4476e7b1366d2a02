#include "config/steps/settings_hold.h"
#include "core/err.h"
#include "step_log.h"
#include "updater/config.h"

int UpdateNtpToNtpd(void)
{
    // Read and moved under one hold of the settings lock: a value another
    // writer gives the old switch meanwhile is the one moved.
    qvx::updater::SettingsHold settings("UpdateNtpToNtpd");
    char value[32] = "";
    int ret = 0;
    if (!settings.ok()) {
        ret = -1;
    } else if (settings.Get("run_ntpdate", value, sizeof(value)) <= 0) {
        // Converted already (or never set): nothing to carry over.
        STEP_LOG_ERR_STATE("Failed to get run_ntpdate in /etc/tenvinfo.conf.");
        return 0;
    } else {
        if (settings.Set("run_ntpd", value) < 0) {
            STEP_LOG_ERR_STATE("Failed to add run_ntpd in /etc/tenvinfo.conf.");
            ret = -1;
        }
        if (settings.Remove("run_ntpdate") < 0) {
            STEP_LOG_ERR_STATE("Failed to remove run_ntpdate in /etc/tenvinfo.conf.");
            ret = -1;
        }
    }
    TLIBC_LOG_ERR("updater: %s, err=%d", "UpdateNtpToNtpd", ret);
    return ret;
}
