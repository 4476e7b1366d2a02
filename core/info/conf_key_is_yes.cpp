#include <strings.h>

#include "core/conf.h"

int TLIBCConfKeyIsYes(const char* szKey)
{
    if (szKey == nullptr) {
        return 0;
    }
    // Five bytes on purpose: a value of five or more characters does not fit,
    // leaves the buffer empty and so is no "yes".
    char buf[5] = {};
    TLIBCFileGetKeyValue(TLIBC_INFO_DEFAULTS_FILE, szKey, buf, sizeof(buf), 0);
    return strcasecmp(buf, "yes") == 0 ? 1 : 0;
}
