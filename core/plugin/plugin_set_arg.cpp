/*
 * Stores a named string argument in a plugin handle's args hash, and the int form first writes the
 * number as decimal text. Both public calls put back the error code they found, whatever the
 * outcome.
 */
#include <cstdio>

#include "core/err.h"
#include "core/plugin.h"

static int PluginSetArg(TLIBPLUGIN* h, const char* name, const char* value)
{
    if (h == nullptr || name == nullptr || value == nullptr || *name == '\0' || h->args == nullptr) {
        return -1;
    }
    return TLIBCSzHashSetValue(&h->args, name, value) < 0 ? -1 : 0;
}

int TLIBCPluginSetArg(TLIBPLUGIN* h, const char* name, const char* value)
{
    int saved = TLIBCErrGet();
    int ret = PluginSetArg(h, name, value);
    TLIBC_ERR_SET(saved);
    return ret;
}

int TLIBCPluginSetIntArg(TLIBPLUGIN* h, const char* name, int value)
{
    int saved = TLIBCErrGet();
    char text[16];
    // sizeof(text) keeps the digits inside the buffer, and a 32-bit int needs at most 12 bytes
    // (-2147483648 plus the NUL).
    snprintf(text, sizeof(text), "%d", value);
    int ret = PluginSetArg(h, name, text);
    TLIBC_ERR_SET(saved);
    return ret;
}
