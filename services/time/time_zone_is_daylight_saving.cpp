/*
 * Reports whether the clock file's "UTC" line reads "true" in any case, the line the zone setter
 * writes from the daylight flag; 0 or -1.
 */
#include <strings.h>

#include "core/conf.h"
#include "core/err.h"
#include "services/time.h"

int TENVZoneIsDayLightSaving(int* pbDst)
{
    if (pbDst == nullptr) {
        syslog(LOG_ERR, "%s: parameter error", __func__);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    *pbDst = 0;
    char value[64];
    // *pbDst stays 0 when the line is absent or unreadable.
    if (TLIBCFileGetKeyValue(TENV_CLOCK_FILE, "UTC", value, sizeof(value), 0) <= 0) {
        syslog(LOG_ERR, "%s: fail to get UTC", __func__);
        return -1;
    }
    *pbDst = strcasecmp(value, "true") == 0 ? 1 : 0;
    return 0;
}
