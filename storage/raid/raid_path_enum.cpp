/*
 * Appends /dev/mdN to the caller's list for each /sys/block/md* entry whose number parses and that
 * TENVRAIDIsDetected reports as an array.
 */
#include <cstdio>
#include <glob.h>

#include "core/err.h"
#include "storage/raid.h"

int TENVRAIDPathEnum(TLIBSZLIST** ppList)
{
    // *ppList must already be allocated; with no match it is left untouched and 0 is returned.
    TLIBC_CHECK_ARG(ppList != nullptr && *ppList != nullptr, -1);
    const char* pattern = "/sys/block/md*";
    glob_t g;
    int r = glob(pattern, 0, nullptr, &g);
    if (r == GLOB_NOMATCH) {
        return 0;
    }
    if (r != 0) {
        TLIBC_LOG_ERR("failed to glob '%s', errno=%m", pattern);
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
    }
    int ret = 0;
    // A failed push ends the loop, and -1 is returned with the paths pushed so far kept in the
    // list.
    for (size_t i = 0; i < g.gl_pathc && ret == 0; ++i) {
        int md = 0;
        if (sscanf(g.gl_pathv[i], "/sys/block/md%d", &md) != 1) {
            TLIBC_LOG_ERR("Failed to parse raid path %s, errno=%m", g.gl_pathv[i]);
            continue;
        }
        char path[32];
        snprintf(path, sizeof path, "/dev/md%d", md);
        if (TENVRAIDIsDetected(path) == 1 && TLIBCSzListPush(ppList, path) < 0) {
            ret = -1;
        }
    }
    globfree(&g);
    return ret;
}
