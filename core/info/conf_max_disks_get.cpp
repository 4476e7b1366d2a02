/*
 * Returns the maxdisks number from the defaults file, or 0 when the key cannot be read.
 */
#include <cstdlib>

#include "core/conf.h"
#include "core/err.h"

int TLIBCConfMaxDisksGet(void)
{
    char buf[64] = {};
    if (TLIBCFileGetKeyValue(TLIBC_INFO_DEFAULTS_FILE, "maxdisks", buf, sizeof(buf), 0) <= 0) {
        TLIBC_LOG_ERR("Failed to TLIBCFileGetKeyValue(%s,%s)", TLIBC_INFO_DEFAULTS_FILE, "maxdisks");
        return 0;
    }
    // Text that is not a number also gives 0.
    return atoi(buf);
}
