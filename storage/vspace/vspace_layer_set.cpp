#include <cstdlib>
#include <unistd.h>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "vspace_internal.h"

// Whether the hash names a layer with a device. "UUID", which readers add,
// is no layer: a hash left with SPACE, REFERENCE and UUID after its last
// layer went must remove the line, not write one without layers.
static bool HasLayer(const TLIBSZHASH* hash)
{
    for (const VSpaceLayerName& row : kVSpaceLayerOrder) {
        if (*vspace::ValueOf(hash, row.szName) != '\0') {
            return true;
        }
    }
    return false;
}

int TENVVSpaceLayerSet(const char* szKey, TLIBSZHASH* pHash)
{
    TLIBC_CHECK_ARG(szKey != nullptr && pHash != nullptr, -1);
    if (pHash->nItem == 0) {
        return 0;
    }
    qvx::Malloced<char> entry(TENVVSpaceLayerEntryToStr(pHash));
    if (!entry) {
        return -1;
    }
    FILE* lock = nullptr;
    if (TENVVSpaceLayerLock(VSPACE_LAYER_LOCK_EXCLUSIVE, &lock) != 0) {
        return -1;
    }
    int ret = 0;
    bool changed = true;
    if (!HasLayer(pHash)) {
        int removed = access(kVSpaceLayerStatusFile, F_OK) == 0 ? TLIBCFileRemoveKey(kVSpaceLayerStatusFile, szKey) : 0;
        // No file or no line: the space has no line already, and the
        // archive has nothing new to copy.
        changed = removed > 0;
        if (removed < 0) {
            TLIBC_LOG_ERR("failed to remove key (%s) of %s. ret = %d [0x%04X %s:%d]", szKey, kVSpaceLayerStatusFile,
                          removed, TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
            ret = -1;
        }
    } else if (TLIBCFileSetKeyValue(kVSpaceLayerStatusFile, szKey, entry.get(), "%s=\"%s\"\n") < 0) {
        TLIBC_LOG_ERR("failed to set key value (%s/%s) into %s. [0x%04X %s:%d]", szKey, entry.get(),
                      kVSpaceLayerStatusFile, TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        ret = -1;
    }
    TENVVSpaceLayerUnlock(&lock);
    if (ret == 0 && changed && TENVVSpaceLayerFileArchive() != 0) {
        TLIBC_LOG_ERR("failed to archive layer file for space[%s]. [0x%04X %s:%d]", szKey, TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        ret = -1;
    }
    return ret;
}
