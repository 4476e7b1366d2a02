/*
 * Counts the disks of a list whose parsed container type has the internal bit or the
 * expansion-unit bit, then sets the container type: both when each kind has a disk, otherwise
 * whichever kind was counted. Paths that cannot be parsed are skipped.
 */
#include "core/err.h"
#include "storage/disk.h"
#include "storage/space.h"
#include "storage_log.h"

int TENVSpaceDiskListContainerType(const TLIBSZLIST* pDisks, SPACE_DISK_CONTAINER* pOut)
{
    if (pDisks == nullptr || pOut == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    int internal = 0;
    int eunit = 0;
    for (int i = 0; i < pDisks->nItem; ++i) {
        const char* path = TLIBCSzListGet(pDisks, i);
        DISK_PATH_INFO info{};
        if (TENVDiskPathParse(path, &info) != 0) {
            TENV_LOG_DEBUG("Bad disk path: %s", path);
            continue;
        }
        // A disk with both bits set counts in both tallies.
        internal += (info.containerType & DISK_CONTAINER_INTERNAL) != 0 ? 1 : 0;
        eunit += (info.containerType & DISK_CONTAINER_EUNIT) != 0 ? 1 : 0;
    }
    pOut->internalCount = internal;
    pOut->eunitCount = eunit;
    // The counts are stored before this check, so they are set even when the call returns -1.
    if (internal == 0 && eunit == 0) {
        TLIBC_LOG_ERR("Impossible!! internal/ebox disk Count are both 0");
        return -1;
    }
    pOut->containerType = internal > 0 && eunit > 0 ? SPACE_CONTAINER_BOTH
                          : internal > 0            ? SPACE_CONTAINER_INTERNAL
                                                    : SPACE_CONTAINER_EUNIT;
    return 0;
}
