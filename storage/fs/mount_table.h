// The kernel's mount table as the file-system functions read it.
#pragma once

#include <string>
#include <vector>

namespace qvx::storage {

#define TENV_MOUNT_TABLE "/proc/mounts"

struct MountEntry {
    std::string device;
    std::string mountPoint;
    std::string type;
    std::string options;
};

// Every entry of "/proc/mounts" in table order, "aufs" entries left out (the
// appliance's union mounts never count as file systems of their own). False
// with errno set when the table cannot be read (ENOMEM when memory ran out).
bool ReadMountTable(std::vector<MountEntry>* entries);

}  // namespace qvx::storage
