// The flash-cache layer: an SSD cache (a space of type SPACE_TYPE_SSD_CACHE
// whose space block names the array it caches) in front of a volume or iSCSI
// space, the top row of the layer table (storage/vspace.h). The cache devices
// themselves are made by the flash-cache library (storage/flash_cache_lib.h).
#pragma once

#include <cstdint>

#include "storage/flash_cache_lib.h"

struct SPACE_INFO;

// Which SSD-cache space TENVSpaceSSDCacheInfoGet looks for: the one serving
// the space of a reference or of a space path, else the one at szSSDPath.
struct SPACE_SSD_CACHE_SELECTOR {
    const char* szReference;
    const char* szSpacePath;
    const char* szSSDPath;
};

// The cache size in KiB for an SSD device in front of a cached device: the
// smaller device, at most "max_cache_gb", and no more than the free memory
// (divided by "mem_for_cache_factor") can serve. 0 on failure.
uint64_t VSPACEIFlashCacheMaxSize(const char* szSSDDev, const char* szCachedDev);
// Looks for a space of the mask with the UUID in the list: 0 when the one at
// szPath has it, 2 when another has it (into *ppSpace, the list keeps it), 1
// when none has, -1 when none has and a space's UUID could not be read.
int VSPACEIFlashCacheSpaceFind(SPACE_INFO* pList, uint32_t typeMask, const char* szPath, const char* szUUID,
                               SPACE_INFO** ppSpace);
// The SSD-cache space selected, as a list the caller frees with
// TENVSpaceInfoListFree. 0 or -1.
int TENVSpaceSSDCacheInfoGet(const SPACE_SSD_CACHE_SELECTOR* pSel, SPACE_INFO** ppList);
