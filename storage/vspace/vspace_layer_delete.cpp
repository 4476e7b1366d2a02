#include <cerrno>
#include <unistd.h>

#include "core/conf.h"
#include "core/err.h"
#include "vspace_internal.h"

int TENVVSpaceLayerDelete(const char* szKey, int bArchive)
{
    if (access(kVSpaceLayerStatusFile, F_OK) != 0) {
        return 0;
    }
    FILE* lock = nullptr;
    if (TENVVSpaceLayerLock(VSPACE_LAYER_LOCK_EXCLUSIVE, &lock) != 0) {
        return -1;
    }
    int ret = 0;
    if (szKey != nullptr) {
        int removed = TLIBCFileRemoveKey(kVSpaceLayerStatusFile, szKey);
        if (removed < 0) {
            TLIBC_LOG_ERR("failed to remove key (%s) of %s. ret = %d [0x%04X %s:%d]", szKey, kVSpaceLayerStatusFile,
                          removed, TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
            ret = -1;
        }
    } else if (unlink(kVSpaceLayerStatusFile) != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("failed to unlink %s, errno=%m", kVSpaceLayerStatusFile);
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        ret = -1;
    }
    TENVVSpaceLayerUnlock(&lock);
    if (ret != 0 || !bArchive) {
        return ret;
    }
    if (szKey != nullptr) {
        return TENVVSpaceLayerFileArchive() == 0 ? 0 : -1;
    }
    // The whole file went: so does its copy, which a copy of the missing file
    // would leave behind (and fail on), bringing the layers back at the next
    // start.
    if (unlink(kVSpaceLayerArchiveFile) != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("failed to unlink %s, errno=%m", kVSpaceLayerArchiveFile);
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    return 0;
}
