/*
 * Returns 1 when "ftp_enable_fips" reads "yes" in any case, 0 when it is absent or anything else,
 * and -1 on a read error.
 */
#include <strings.h>

#include "core/conf.h"
#include "services/ftp.h"

int TENVFtpIsFipsEnabled(void)
{
    char value[16] = {};
    int got = TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "ftp_enable_fips", value, sizeof(value), 0);
    if (got < 0) {
        return -1;
    }
    return got > 0 && strcasecmp(value, "yes") == 0 ? 1 : 0;
}
