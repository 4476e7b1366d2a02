// The md driver's requests on an open array device, each answer decoded field
// by field from its little-endian words. A failure with ENODEV (the kernel
// has no such array) sets 0x0600 silently; any other is logged at debug
// priority and sets 0x8000. 0 or -1, errno kept from the request.
//
// Files of this folder, leaves first: md_request, md_component_size,
// raid_disk_list, raid_info_alloc, raid_disk_create, raid_decide_status,
// raid_info_get, raid_path_enum, raid_info_enum; raid_superblock_get,
// raid_uuid_get, raid_remove.
#pragma once

#include <cstdint>

#include "storage/raid.h"

namespace storage_md {

int ArrayFacts(int fd, MD_ARRAY_FACTS* facts);
int ArraySize(int fd, uint64_t* bytes);
// The kernel's status word of a RAID10 array as RAID_STATUS_*.
int ArrayStatus(int fd, int32_t* status);

// The level bit of a kernel level number, 0 for another.
int32_t LevelBit(int32_t kernelLevel);

// N of a path that reads as "/dev/md%d"; false otherwise.
bool MdNumber(const char* path, int* n);

// The component size in KiB from sysfs for the open array device; 0 on any
// failure.
uint64_t SysComponentSizeKiB(int fd);

}  // namespace storage_md
