#include "core/conf.h"
#include "core/err.h"
#include "step_log.h"
#include "updater/config.h"

int UpdateNtpdToNtpClient(void)
{
    char value[32] = "";
    int ret = 0;
    // Without the old switch the server is still turned off, so that a
    // settings file of any age ends with the key the daemon reads.
    if (TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "run_ntpd", value, sizeof(value), 0) <= 0) {
        STEP_LOG_ERR_STATE("Failed to get run_ntpd in /etc/tenvinfo.conf. ");
    } else {
        if (TLIBCFileSetKeyValue(TLIBC_INFO_FILE, "run_ntp_client", value, "%s=\"%s\"\n") < 0) {
            STEP_LOG_ERR_STATE("Failed to add run_ntp_client in /etc/tenvinfo.conf. ");
            ret = -1;
        }
        if (TLIBCFileRemoveKey(TLIBC_INFO_FILE, "run_ntpd") < 0) {
            STEP_LOG_ERR_STATE("Failed to remove run_ntpd in /etc/tenvinfo.conf. ");
            ret = -1;
        }
    }
    if (TLIBCFileSetKeyValue(TLIBC_INFO_FILE, "run_ntp_server", "no", "%s=\"%s\"\n") < 0) {
        STEP_LOG_ERR_STATE("Failed to add run_ntp_server in /etc/tenvinfo.conf. ");
        return -1;
    }
    return ret;
}
