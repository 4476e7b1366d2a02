// Deleting a space with everything stacked on it and below it, removing one
// volume or LUN of a storage pool, and naming a new logical volume of a pool.
#pragma once

#include "storage/space.h"

// What TENVSpacePoolLVNameGet names a logical volume for.
struct SPACE_POOL_LV_NAME_INPUT {
    const char* szReference;  // "/volumeN", "lv", or an iSCSI LUN
    const char* szPoolPath;   // the pool's volume group; required for a LUN
    const char* szName;       // a LUN's wished name, or NULL
};

// Deletes the space of the path (its layers, its volume group, arrays and
// space blocks, or its logical volume inside a pool) and rebuilds the space
// map. A path that names no space is success. 0 or -1.
int TENVSpaceDelete(const char* szPath);
// Removes one volume or LUN (the space path) of the pool at szPoolPath with
// its metadata key; 0 or -1.
int TENVSpacePoolLVDelete(const char* szPoolPath, const char* szSpacePath);
// The logical-volume name to use for a volume or LUN into szBuf; 0 or -1.
int TENVSpacePoolLVNameGet(const SPACE_POOL_LV_NAME_INPUT* pInput, char* szBuf, int cbBuf);

namespace storage_space {
// Deletes the space record found for a path (the step TENVSpaceDelete takes
// once it found it), pMap the map's record of the space (of a pool volume:
// its pool), whose arrays' UUIDs tell what a killed deletion left; 0 or -1.
int SpaceDeleteOne(SPACE_INFO* pSpace, const SPACE_INFO* pMap);
// TENVSpaceDelete for a space whose type has a bit of typeMask and, when
// szUUID is given (a record's name for it), whose UUID is that one: 0 deleted
// (or no space there), 1 the space there is of another type or another space
// and stays, -1 failure (0x0D00 for an empty path; TENV_ERR_SPACE_UNMAPPED
// for a space that only a running storage job's record shows).
int SpaceDeleteOfType(const char* szPath, uint32_t typeMask, const char* szUUID = nullptr);
}  // namespace storage_space
