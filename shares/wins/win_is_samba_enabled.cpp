/*
 * Reads runsamba from the info file under a shared lock and returns 1 only for "yes" in any case.
 */
#include <strings.h>

#include "core/conf.h"
#include "core/err.h"
#include "core/info.h"
#include "core/lock.h"
#include "shares/win.h"

int TENVWinIsSambaEnabled(void)
{
    // A lock that cannot be taken gives 0, the same as disabled.
    if (TLIBCFileLock(TLIBC_LOCK_TENVINFO | LOCK_SH | LOCK_NB, 10) != 0) {
        TLIBC_LOG_ERR("lock of the settings failed [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return 0;
    }
    char value[20] = {};
    int rc = TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "runsamba", value, sizeof(value), 0);
    // The lock is released as soon as the value is read, before it is compared.
    TLIBCFileUnlock(TLIBC_LOCK_TENVINFO);
    return rc > 0 && strcasecmp(value, "yes") == 0 ? 1 : 0;
}
