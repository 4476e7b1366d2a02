#include "config/steps/settings_hold.h"
#include "core/err.h"
#include "step_log.h"
#include "updater/config.h"

int UpdateNtpdToNtpClient(void)
{
    // Read and moved under one hold of the settings lock: a value another
    // writer gives the old switch meanwhile is the one moved.
    qvx::updater::SettingsHold settings("UpdateNtpdToNtpClient");
    if (!settings.ok()) {
        return -1;
    }
    char value[32] = "";
    int ret = 0;
    // Without the old switch the server is still turned off, so that a
    // settings file of any age ends with the key the daemon reads.
    if (settings.Get("run_ntpd", value, sizeof(value)) <= 0) {
        STEP_LOG_ERR_STATE("Failed to get run_ntpd in /etc/tenvinfo.conf. ");
    } else {
        if (settings.Set("run_ntp_client", value) < 0) {
            STEP_LOG_ERR_STATE("Failed to add run_ntp_client in /etc/tenvinfo.conf. ");
            ret = -1;
        }
        if (settings.Remove("run_ntpd") < 0) {
            STEP_LOG_ERR_STATE("Failed to remove run_ntpd in /etc/tenvinfo.conf. ");
            ret = -1;
        }
    }
    if (settings.Set("run_ntp_server", "no") < 0) {
        STEP_LOG_ERR_STATE("Failed to add run_ntp_server in /etc/tenvinfo.conf. ");
        return -1;
    }
    return ret;
}
