#include <cstdio>

#include "core/err.h"
#include "services/network.h"

int TENVNetIsIpMask(char* szText)
{
    int parts[4];
    if (TENVNetIpSplit(szText, parts) != 4 || TENVNetMaskBitsGet(parts) == 0) {
        return TLIBC_ERR_SET(TENV_ERR_NOT_ADDR), 0;
    }
    // The plain form is never longer than the text it replaces: every part
    // is 0..255, written without leading zeros or prefixes.
    snprintf(szText, 16, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
    return 1;
}
