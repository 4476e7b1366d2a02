/*
 * Returns 1 for the reserved section names global, home and printers, matched without regard to
 * case, and 0 for any other section.
 */
#include <strings.h>

#include <initializer_list>

#include "core/err.h"
#include "shares/share.h"

int TENVShareSectionTypeGet(const char* szSection)
{
    TLIBC_CHECK_ARG(nullptr != szSection, -1);
    for (const char* reserved : {"global", "home", "printers"}) {
        if (strcasecmp(szSection, reserved) == 0) {
            return 1;
        }
    }
    return 0;
}
