/*
 * Opens the HA library once per process and counts its users. While the handle is open,
 * TENVHADlInit only adds a reference. Otherwise it opens the library only when HA is running, and
 * returns -2 when it is not. Open loads the library, runs its HAEnvPathInit, and keeps the handle
 * only if that succeeds. Each successful TENVHADlInit needs a matching TENVHADlClose.
 */
#include <dlfcn.h>

#include "core/err.h"
#include "ha_internal.h"

namespace qvx::ha {
void* gHADLHandle = nullptr;
int gHADLHandleRef = 0;
}  // namespace qvx::ha

using qvx::ha::gHADLHandle;
using qvx::ha::gHADLHandleRef;

// The library open and its paths set up; false with nothing left open.
static bool Open()
{
    void* h = dlopen(kHALibPath, RTLD_LAZY);
    if (h == nullptr) {
        TLIBC_LOG_ERR("Failed to dlopen.\n");
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return false;
    }
    // Clears any earlier error, so the dlerror after dlsym reports only this lookup.
    dlerror();
    void* fp = dlsym(h, "HAEnvPathInit");
    const char* err = dlerror();
    bool ok = false;
    if (err != nullptr) {
        TLIBC_LOG_ERR("Failed to dlsym: %s\n", err);
        TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
    } else if (fp == nullptr) {
        TLIBC_LOG_ERR("null function pointer.\n");
        TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
    } else if (reinterpret_cast<int (*)(void)>(fp)() == -1) {
        TLIBC_LOG_ERR("Failed to HAEnvPathInit.\n");
        TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
    } else {
        ok = true;
    }
    if (!ok) {
        dlclose(h);
        return false;
    }
    gHADLHandle = h;
    return true;
}

int TENVHADlInit(void)
{
    // A negative count is taken as zero, so an open handle's next user brings the count to 1.
    if (gHADLHandleRef < 0) {
        TLIBC_LOG_ERR("gHADLHandleRef < 0.");
        gHADLHandleRef = 0;
    }
    if (gHADLHandle != nullptr) {
        gHADLHandleRef++;
        return 0;
    }
    // -2 marks HA as switched off, as distinct from a failure (-1).
    if (TENVHAIsRunning() != 1) {
        return -2;
    }
    if (!Open()) {
        return -1;
    }
    gHADLHandleRef = 1;
    return 0;
}
