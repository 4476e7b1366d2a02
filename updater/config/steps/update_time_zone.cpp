/*
 * Reads the current time zone name and sets it again, logging the name. A read that fails only
 * because the 256-byte stack buffer is too small is retried once into a heap buffer of the
 * reported size. big stays null otherwise, and it is freed on every path out.
 */
#include <syslog.h>

#include <cstdlib>

#include "core/err.h"
#include "services/time.h"
#include "updater/config.h"

int UpdateTimeZone(void)
{
    char small[256] = "";
    char* zone = small;
    char* big = nullptr;
    int needed = 0;
    if (TENVZoneGet(small, sizeof(small), &needed) != 0) {
        // A zone name longer than the usual buffer: read it again at its size.
        if (TLIBCErrGet() != TLIBC_ERR_BUF_TOO_SMALL || needed <= 0 ||
            (big = static_cast<char*>(calloc(static_cast<size_t>(needed), 1))) == nullptr ||
            TENVZoneGet(big, needed, &needed) != 0) {
            free(big);
            TLIBC_LOG_ERR("get timezone failed");
            return -1;
        }
        zone = big;
    }
    syslog(LOG_WARNING, "update zoneinfo: %s", zone);
    int ret = 0;
    if (TENVZoneSet(zone) < 0) {
        TLIBC_LOG_ERR("set timezone failed");
        ret = -1;
    }
    free(big);
    return ret;
}
