#include "fs/mount_table.h"

#include <algorithm>

namespace qvx::storage {

bool ReadMountTable(std::vector<MountEntry>* entries)
{
    const size_t first = entries->size();
    if (!qvx::ReadMountTable(entries, TENV_MOUNT_TABLE)) {
        return false;
    }
    // An aufs layer is no volume or device of ours to act on.
    entries->erase(std::remove_if(entries->begin() + static_cast<std::ptrdiff_t>(first), entries->end(),
                                  [](const MountEntry& e) { return e.type == "aufs"; }),
                   entries->end());
    return true;
}

}  // namespace qvx::storage
