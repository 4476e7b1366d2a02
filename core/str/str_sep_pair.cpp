/*
 * Splits "key = value" at its first '=' into a trimmed key and a trimmed value and pushes both
 * onto an existing list, key first; "a=b=c" gives "a" and "b=c".
 */
#include <cstring>
#include <new>
#include <string>

#include "core/err.h"
#include "core/str.h"

int TLIBCStrSepPair(const char* text, TLIBSZLIST** list)
{
    TLIBC_CHECK_ARG(text != nullptr && list != nullptr && *list != nullptr, -1);
    const char* eq = strchr(text, '=');
    TLIBC_CHECK_ARG(eq != nullptr, -1);
    try {
        std::string key(text, eq);
        std::string value(eq + 1);
        TLIBCStrTrimSpace(key.data(), nullptr);
        TLIBCStrTrimSpace(value.data(), nullptr);
        // An empty key after trimming fails, but an empty value is pushed; trimming also drops one
        // pair of enclosing quotes.
        TLIBC_CHECK_ARG(key[0] != '\0', -1);
        if (TLIBCSzListPush(list, key.c_str()) < 0 || TLIBCSzListPush(list, value.c_str()) < 0) {
            return -1;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
}
