// The kernel's mount table as the file-system functions read it.
#pragma once

#include <vector>

#include "qvx/mount_table.h"

namespace qvx::storage {

#define TENV_MOUNT_TABLE "/proc/mounts"

using qvx::MountEntry;

// Every entry of "/proc/mounts" in table order, "aufs" entries left out (the
// appliance's union mounts never count as file systems of their own). False
// with errno set when the table cannot be read (ENOMEM when memory ran out).
bool ReadMountTable(std::vector<MountEntry>* entries);

}  // namespace qvx::storage
