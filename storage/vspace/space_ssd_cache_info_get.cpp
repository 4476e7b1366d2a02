/*
 * Finds the SSD-cache space record for a space or for an SSD path. A space named by reference or
 * path is first mapped to its flash-cache device through the layer mapping. The flash-cache
 * library's statistics for that device then give the SSD path. A bare SSD path is used as given.
 * That path then selects among SSD-cache spaces only, and on success the caller owns the list and
 * frees it with TENVSpaceInfoListFree.
 */
#include <cstdint>
#include <string>

#include "core/err.h"
#include "storage/space.h"
#include "storage/vspace_layer.h"
#include "vspace_flash_cache.h"

namespace {

bool HasText(const char* s) { return s != nullptr && s[0] != '\0'; }

// The SSD-cache space's path from the statistics of the space's cache device.
bool SSDPathOfSpace(const SPACE_SSD_CACHE_SELECTOR* pSel, std::string* pPath)
{
    // Empty texts become null, so the layer lookup selects by whichever of reference or path was
    // actually given.
    VSPACE_LAYER_PATH_SELECTOR layer = {HasText(pSel->szReference) ? pSel->szReference : nullptr,
                                        HasText(pSel->szSpacePath) ? pSel->szSpacePath : nullptr};
    char dev[kVSpaceDevLen] = "";
    if (TENVVSpaceLayerPathGet(VSPACE_TYPE_FCACHE, &layer, dev, sizeof dev) != 0) {
        TLIBC_LOG_ERR("failed to get layer path of [%s] or [%s][0x%04X %s:%d]",
                      layer.szReference != nullptr ? layer.szReference : "",
                      layer.szSpacePath != nullptr ? layer.szSpacePath : "", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return false;
    }
    // Quiet, so missing symbols are not logged here. stats is declared after lib and is destroyed
    // first, so its free function runs while the library is still open.
    vspace::fcache::Lib lib(true);
    auto statGet = FCACHE_FN(lib, FlashCacheStatGet);
    auto statFree = FCACHE_FN(lib, FlashCacheStatFree);
    if (statGet == nullptr || statFree == nullptr) {
        return false;
    }
    vspace::fcache::Stats stats(statFree);
    const FLASHCACHE_QUERY query = vspace::fcache::QueryStat(dev);
    // A non-positive return, no list, or a record without an SSD path all count as failure.
    if (statGet(&query, stats.addr()) <= 0 || stats.get() == nullptr || stats.get()->szSSDPath == nullptr) {
        TLIBC_LOG_ERR("failed to get status of flashcache [%s][0x%04X %s:%d]", dev, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return false;
    }
    *pPath = stats.get()->szSSDPath;
    return true;
}

}  // namespace

int TENVSpaceSSDCacheInfoGet(const SPACE_SSD_CACHE_SELECTOR* pSel, SPACE_INFO** ppList)
{
    // At least one of reference, space path or SSD path must be non-empty. When both kinds are
    // given, reference or space path is used and the SSD path is ignored.
    if (pSel == nullptr || ppList == nullptr ||
        (!HasText(pSel->szReference) && !HasText(pSel->szSpacePath) && !HasText(pSel->szSSDPath))) {
        TLIBC_LOG_ERR("bad parameters");
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    std::string ssd;
    if (HasText(pSel->szReference) || HasText(pSel->szSpacePath)) {
        if (!SSDPathOfSpace(pSel, &ssd)) {
            return -1;
        }
    } else {
        ssd = pSel->szSSDPath;
    }
    // Only an SSD-cache space: stale statistics may name a data space, whose
    // block the caller would then rewrite.
    const int32_t ssdType = SPACE_TYPE_SSD_CACHE;
    SPACE_FILTER filter{.szPath = ssd.c_str(), .pTypeMask = &ssdType};
    SPACE_INFO* list = nullptr;
    // An empty path would select the record of a storage job that has none.
    const int found = ssd.empty() ? 0 : TENVSpaceInfoEnum(&filter, &list);
    // found below 1 covers both an enumeration error and no match. The list is freed here, so
    // *ppList is set only on success.
    if (found < 1) {
        TLIBC_LOG_ERR("failed to get SSD space [%s] of flashcache, ret=%d", ssd.c_str(), found);
        TENVSpaceInfoListFree(list);
        return -1;
    }
    *ppList = list;
    return 0;
}
