#include "core/conf.h"
#include "core/err.h"
#include "step_log.h"
#include "updater/config.h"

int UpdateNtpToNtpd(void)
{
    char value[32] = "";
    if (TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "run_ntpdate", value, sizeof(value), 0) <= 0) {
        // Converted already (or never set): nothing to carry over.
        STEP_LOG_ERR_STATE("Failed to get run_ntpdate in /etc/tenvinfo.conf.");
        return 0;
    }
    int ret = 0;
    if (TLIBCFileSetKeyValue(TLIBC_INFO_FILE, "run_ntpd", value, "%s=\"%s\"\n") < 0) {
        STEP_LOG_ERR_STATE("Failed to add run_ntpd in /etc/tenvinfo.conf.");
        ret = -1;
    }
    if (TLIBCFileRemoveKey(TLIBC_INFO_FILE, "run_ntpdate") < 0) {
        STEP_LOG_ERR_STATE("Failed to remove run_ntpdate in /etc/tenvinfo.conf.");
        ret = -1;
    }
    TLIBC_LOG_ERR("updater: %s, err=%d", "UpdateNtpToNtpd", ret);
    return ret;
}
