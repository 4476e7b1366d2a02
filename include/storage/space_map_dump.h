// Rebuilding the space map from what the disks say: every md array's space
// block, the volume groups over the arrays and the pools' metadata give
// "/tmp/space/space_mapping.xml", a dated copy under "/etc/space" that also
// records each member disk, and the space meta status.
#pragma once

#include "storage/lvm.h"
#include "storage/space_block.h"

#define SPACE_MAP_DIR "/tmp/space"
#define SPACE_HISTORY_DIR "/etc/space"
#define SPACE_HISTORY_KEEP 20

// What a pool's logical volume is asked about.
struct SPACE_POOL_LV_INPUT {
    const TENV_BLOCK* pBlock;  // the space's block (needed for "lv")
    const char* szLVName;
    const char* szVGPath;  // the pool's volume group, for "iscsi_" names
};

// The kind (LVM_LV_KIND_*, 0 for the pool metadata area) and reference of a
// pool's logical volume, from its name: 0, or -1 for an unknown name or a
// failed lookup.
int TENVSpacePoolLVNameParse(const SPACE_POOL_LV_INPUT* pInput, char* szRef, int cbRef, int* pKind);

// Rebuilds the map, its dated copy and the meta status under "lock_space":
// the number of spaces written, or -1 (0x0400 when another holds the lock).
int TENVSpaceMapFileDump();
