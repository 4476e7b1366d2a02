/*
 * Loads the exports library once into a process-wide handle and hands out its three entry
 * functions; TENVNfsDlClose drops the handle, so the next open loads it again.
 */
#include <dlfcn.h>
#include <syslog.h>

#include "core/err.h"
#include "shares/nfs.h"

namespace {
// One handle for the process, opened for a use and closed after it.
void* gExportLib = nullptr;
}  // namespace

int TENVNfsDlOpenFunc(NfsSetExportEntFn* pSet, NfsGetExportEntFn* pGet, NfsEndExportEntFn* pEnd)
{
    TLIBC_CHECK_ARG(pSet != nullptr && pGet != nullptr && pEnd != nullptr, -1);
    if (gExportLib == nullptr) {
        gExportLib = dlopen(NFS_EXPORTENT_LIB, RTLD_LAZY);
        if (gExportLib == nullptr) {
            TLIBC_LOG_ERR("dlopen failed. error = (%s)\n", dlerror());
            return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
        }
    }
    void* set = dlsym(gExportLib, "setexportent");
    // Each lookup runs only if the one before succeeded, so end is null when any of the three is
    // missing, and dlerror reports that lookup.
    void* get = set != nullptr ? dlsym(gExportLib, "getexportent") : nullptr;
    void* end = get != nullptr ? dlsym(gExportLib, "endexportent") : nullptr;
    if (end == nullptr) {
        TLIBC_LOG_ERR("dlsym failed. error=(%s)\n", dlerror());
        // A failed lookup closes the handle and leaves the out pointers untouched.
        TENVNfsDlClose();
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
    }
    *pSet = reinterpret_cast<NfsSetExportEntFn>(set);
    *pGet = reinterpret_cast<NfsGetExportEntFn>(get);
    *pEnd = reinterpret_cast<NfsEndExportEntFn>(end);
    return 0;
}

void TENVNfsDlClose(void)
{
    if (gExportLib != nullptr) {
        dlclose(gExportLib);
        gExportLib = nullptr;
    }
}
