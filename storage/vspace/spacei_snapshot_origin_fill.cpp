/*
 * For each volume space whose reference yields an origin name, records /dev/mapper/<name> in
 * szOriginDev when that node exists as a block device; otherwise szOriginDev keeps its value.
 */
#include <sys/stat.h>

#include <cstdio>

#include "storage/space.h"
#include "storage/vspace.h"
#include "vspace_layers.h"

void SPACEISnapshotOriginFill(SPACE_INFO* pList)
{
    for (SPACE_INFO* s = pList; s != nullptr; s = s->next) {
        char name[64];
        if (s->type != SPACE_TYPE_VOLUME || !vspace::snaporg::OriginName(s->szReference, name, sizeof name)) {
            continue;
        }
        char dev[128];
        snprintf(dev, sizeof dev, "/dev/mapper/%s", name);
        struct stat st;
        if (stat(dev, &st) == 0 && S_ISBLK(st.st_mode)) {
            snprintf(s->szOriginDev, sizeof s->szOriginDev, "%s", dev);
        }
    }
}
