/*
 * Derives the default passive FTP range from the model's "maxservices" default. With 128, or with
 * the key absent, the range is 55536 to 55543, eight ports.
 */
#include <cstdlib>

#include "core/conf.h"
#include "core/err.h"
#include "services/ftp.h"

int TENVFtpDefaultPasvPortGet(int range[2])
{
    TLIBC_CHECK_ARG(range != nullptr, -1);
    char value[16] = {};
    int got = TLIBCFileGetKeyValue(TLIBC_INFO_DEFAULTS_FILE, "maxservices", value, sizeof(value), 0);
    if (got < 0) {
        return -1;
    }
    long maxServices = got > 0 ? strtol(value, nullptr, 10) : 128;
    // Two passive ports for every 32 services the model may run.
    range[0] = 55536;
    range[1] = static_cast<int>(55535 + 2 * (maxServices / 32));
    return 0;
}
