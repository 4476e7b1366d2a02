/*
 * Looks a symbol up in the HA library, taking a reference through TENVHADlInit that the caller
 * must drop with TENVHADlClose.
 */
#include <dlfcn.h>

#include "core/err.h"
#include "ha_internal.h"

int TENVHADlGetFP(const char* szSymbol, void** ppFunc)
{
    TLIBC_CHECK_ARG(szSymbol != nullptr && ppFunc != nullptr, -1);
    *ppFunc = nullptr;
    int ret = TENVHADlInit();
    if (ret == -2) {
        return -2;
    }
    if (ret != 0) {
        TLIBC_LOG_ERR("Failed to TENVHADlGetFP: %s.\n", szSymbol);
        return -1;
    }
    *ppFunc = dlsym(qvx::ha::gHADLHandle, szSymbol);
    return 0;
}
