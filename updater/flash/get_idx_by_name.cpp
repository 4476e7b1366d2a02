/*
 * Finds a partition's index in a FIS directory by name, ignoring case. A null argument, an unknown
 * name or no entries at all gives -1.
 */
#include <cstring>
#include <strings.h>
#include <syslog.h>

#include "updater/flash.h"

int GetIdxByName(const char* pszName, const FIS_DIR_ENTRY* pEntries, int nEntries)
{
    if (pszName == nullptr || pEntries == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    const size_t len = strlen(pszName);
    for (int i = 0; i < nEntries; ++i) {
        // A name of all 16 bytes has no NUL on the flash.
        const char* name = pEntries[i].name;
        // Lengths must match as well as the characters, so a query of "zImage" does not match a
        // longer stored name that starts with it.
        if (strnlen(name, FIS_NAME_LEN) == len && strncasecmp(name, pszName, len) == 0) {
            return i;
        }
    }
    syslog(LOG_ERR, "%s(%d): unknown partition name [%s]", __func__, __LINE__, pszName);
    return -1;
}
