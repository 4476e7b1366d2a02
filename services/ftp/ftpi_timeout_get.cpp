/*
 * Reads the FTP idle timeout from "ftptimeout". When the key is absent, cannot be read or falls
 * outside 1 to 7200, it uses 300. A value such as "abc" parses to 0 and so also gets 300.
 */
#include <cstdlib>

#include "core/conf.h"
#include "core/err.h"
#include "services/ftp.h"

static constexpr int kDefaultTimeout = 300;

int FTPITimeoutGet(void)
{
    char value[32] = {};
    if (TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "ftptimeout", value, sizeof(value), 0) <= 0) {
        return kDefaultTimeout;
    }
    long timeout = strtol(value, nullptr, 10);
    if (timeout < 1 || timeout > 7200) {
        TLIBC_LOG_ERR("FTP timeout setting %d is out of range, set it to default value to run ftpd.",
                      static_cast<int>(timeout));
        return kDefaultTimeout;
    }
    return static_cast<int>(timeout);
}
