/*
 * Checks that a pair-writing format holds a %s, then an '=', then a second %s, followed later by a
 * newline. A null format passes.
 */
#include <cstring>

#include "core/conf.h"
#include "core/err.h"

int TLIBIFileCheckFormat(const char* szFormat)
{
    if (szFormat == nullptr) {
        return 1;
    }
    const char* key = strstr(szFormat, "%s");
    const char* eq = key ? strchr(key + 2, '=') : nullptr;
    const char* value = eq ? strstr(eq + 1, "%s") : nullptr;
    // The format "%s=%s\n" passes. A format with no newline after the second %s fails, as does one
    // with no '=' between the two %s.
    if (value == nullptr || strchr(value + 2, '\n') == nullptr) {
        TLIBC_LOG_ERR("bad pair format [%s]", szFormat);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT), 0;
    }
    return 1;
}
