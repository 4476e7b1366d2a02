/*
 * Drops one reference on the shared HA library handle, closing the library and clearing the handle
 * when the last reference goes.
 */
#include <dlfcn.h>

#include "core/err.h"
#include "ha_internal.h"

using qvx::ha::gHADLHandle;
using qvx::ha::gHADLHandleRef;

void TENVHADlClose(void)
{
    if (gHADLHandle == nullptr) {
        return;
    }
    // A handle with no references left is closed at once.
    if (gHADLHandleRef <= 0) {
        TLIBC_LOG_ERR("gHADLHandleRef == 0 but gHADLHandle exists.");
        gHADLHandleRef = 0;
    } else if (--gHADLHandleRef > 0) {
        return;
    }
    dlclose(gHADLHandle);
    gHADLHandle = nullptr;
}
