/*
 * Frees a plug-in handle's script list and argument hash, zeroes the handle, and keeps the
 * caller's error code.
 */
#include "core/err.h"
#include "core/plugin.h"

int TLIBCPluginExit(TLIBPLUGIN* h)
{
    int saved = TLIBCErrGet();
    int ret = -1;
    if (h != nullptr) {
        TLIBCSzListFree(h->scripts);
        TLIBCSzHashFree(h->args);
        *h = TLIBPLUGIN{};
        ret = 0;
    }
    TLIBC_ERR_SET(saved);
    return ret;
}
