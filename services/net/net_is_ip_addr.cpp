/*
 * Accepts text as an IPv4 host address only when it splits into four parts in the ranges checked
 * below.
 */
#include "core/err.h"
#include "services/network.h"

int TENVNetIsIpAddr(const char* szText)
{
    int parts[4];
    // The split sets the error code itself when it fails.
    if (TENVNetIpSplit(szText, parts) != 4) {
        return 0;
    }
    bool ok = parts[0] >= 1 && parts[0] <= 223 && parts[0] != 127;
    for (int i = 1; i < 4; ++i) {
        ok = ok && parts[i] >= 0 && parts[i] <= 255;
    }
    if (!ok) {
        return TLIBC_ERR_SET(TENV_ERR_NOT_ADDR), 0;
    }
    return 1;
}
