/*
 * Returns 1 only when the share configuration's security is exactly "ads"; an unreadable or
 * missing key gives 0.
 */
#include <cstring>

#include "core/conf.h"
#include "shares/win.h"

int TENVWinIsADS(void)
{
    char security[256] = {};
    if (TLIBCFileGetKeyValue(TENV_SMB_CONF, "security", security, sizeof(security), 0) <= 0) {
        return 0;
    }
    return strcmp(security, "ads") == 0 ? 1 : 0;
}
