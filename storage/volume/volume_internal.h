// What the volume lists share.
#pragma once

#include "storage/volume.h"

namespace qvx::storage {

// The internal volumes as TENVMountVolInfoEnum lists them, or only the one
// whose volume path is szOnlyPath (NULL: all). 0 with the list, -1.
int InternalVolumes(int bFirstOnly, const char* szOnlyPath, TENVVOLINFOLIST** ppList);

}  // namespace qvx::storage
