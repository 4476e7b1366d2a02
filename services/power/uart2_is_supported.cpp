#include <cstring>

#include "core/conf.h"
#include "core/info.h"
#include "services/power.h"

int TENVUart2IsSupported(void)
{
    // The board does not change while a process runs.
    static const int supported = [] {
        char value[8] = {};
        return TLIBCFileGetKeyValue(TLIBC_INFO_DEFAULTS_FILE, "supportuart2", value, sizeof(value), 0) > 0 &&
                       strcmp(value, "yes") == 0
                   ? 1
                   : 0;
    }();
    return supported;
}
