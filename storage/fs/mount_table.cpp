#include "fs/mount_table.h"

#include <cerrno>
#include <mntent.h>
#include <new>
#include <string_view>

namespace qvx::storage {

bool ReadMountTable(std::vector<MountEntry>* entries)
{
    FILE* fp = setmntent(TENV_MOUNT_TABLE, "re");
    if (fp == nullptr) {
        return false;
    }
    bool ok = true;
    try {
        struct mntent ent;
        char buf[4096];
        // getmntent_r also undoes the table's octal escapes ("\040" for a blank).
        while (getmntent_r(fp, &ent, buf, sizeof(buf)) != nullptr) {
            if (std::string_view(ent.mnt_type) == "aufs") {
                continue;
            }
            entries->push_back({ent.mnt_fsname, ent.mnt_dir, ent.mnt_type, ent.mnt_opts});
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    endmntent(fp);
    if (!ok) {
        errno = ENOMEM;
    }
    return ok;
}

}  // namespace qvx::storage
