/*
 * Resolves a symbol in a shared library, opening it only while *ppHandle is null so callers reuse
 * the handle across lookups.
 */
#include <dlfcn.h>

#include "core/err.h"
#include "storage/vspace.h"

void* TENVVSpaceLibFuncGet(void** ppHandle, const char* szLib, const char* szSymbol)
{
    if (ppHandle == nullptr || szSymbol == nullptr || (*ppHandle == nullptr && szLib == nullptr)) {
        TLIBC_LOG_ERR("Bad parameters");
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return nullptr;
    }
    if (*ppHandle == nullptr) {
        *ppHandle = dlopen(szLib, RTLD_LAZY | RTLD_NODELETE);
        if (*ppHandle == nullptr) {
            TLIBC_LOG_ERR("Failed to dlopen [%s], errno=%m.", szLib);
            TLIBC_ERR_SET(TLIBC_ERR_OPEN);
            return nullptr;
        }
    }
    // Clears any old message so that a later dlerror reports only this lookup; a symbol whose
    // value is null is still success.
    dlerror();
    void* fp = dlsym(*ppHandle, szSymbol);
    const char* err = dlerror();
    if (err != nullptr) {
        TLIBC_LOG_ERR("Failed to dlsym, errno=%s.", err);
        TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
        return nullptr;
    }
    return fp;
}
