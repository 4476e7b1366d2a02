/*
 * Lists the disks of one port type. It globs /sys/block for the type's name prefix and keeps each
 * entry whose TENVExternalDiskPortCheck result equals the requested type. Names are appended to
 * the caller's existing list, which is sorted only when every push succeeded.
 */
#include <cstring>
#include <glob.h>
#include <string>

#include "core/err.h"
#include "storage/disk.h"

int TENVExternalDiskPortEnum(DISK_PORT_TYPE type, TLIBSZLIST** ppList)
{
    // The list must already exist. Names are pushed onto *ppList; no new list is made.
    if (type == DISK_PORT_NONE || ppList == nullptr || *ppList == nullptr) {
        TLIBC_LOG_ERR("device name list can not be NULL");
        return -1;
    }
    char pattern[64];
    switch (type) {
    case DISK_PORT_BOOT:
        snprintf(pattern, sizeof(pattern), "/sys/block/%s", "tenvboot");
        break;
    case DISK_PORT_INTERNAL:
    case DISK_PORT_ESATA:
    case DISK_PORT_EUNIT:
    case DISK_PORT_USB:
    case DISK_PORT_CACHE:
        // The five sd-backed types share one pattern, and the per-name port check separates them.
        snprintf(pattern, sizeof(pattern), "/sys/block/%s*", "sd");
        break;
    case DISK_PORT_ISD:
        snprintf(pattern, sizeof(pattern), "/sys/block/%s*", "isd");
        break;
    default:
        TLIBC_LOG_ERR("disk port type doesn't exist");
        return -1;
    }
    glob_t g;
    int r = glob(pattern, 0, nullptr, &g);
    // No matching device is not an error: the list is left as it was and 0 is returned.
    if (r == GLOB_NOMATCH) {
        return 0;
    }
    if (r != 0) {
        if (r == GLOB_NOSPACE) {
            TLIBC_LOG_ERR("out of memory to alloc glob function when looking for:%s", pattern);
        } else {
            TLIBC_LOG_ERR("read error :%s", pattern);
        }
        globfree(&g);
        return -1;
    }
    int result = 0;
    // Stops at the first failed push and returns -1, leaving the names pushed so far in the list,
    // unsorted.
    for (size_t i = 0; i < g.gl_pathc && result == 0; ++i) {
        const char* slash = strrchr(g.gl_pathv[i], '/');
        const char* name = slash != nullptr ? slash + 1 : g.gl_pathv[i];
        if (TENVExternalDiskPortCheck(name) == type && TLIBCSzListPush(ppList, name) < 0) {
            result = -1;
        }
    }
    globfree(&g);
    if (result == 0) {
        TLIBCSzListSort(*ppList, 1);
    }
    return result;
}
