#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "core/err.h"
#include "lvm_internal.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "qvx/run.h"
#include "storage/lvm.h"

namespace storage_lvm {

void RemoveDevNamed(const char* szVGPath)
{
    LVM_PATH_INFO info{};
    if (szVGPath == nullptr || storage_lvm::GroupPathNumber(szVGPath) < 0 || TENVLVMPathParse(szVGPath, &info) != 0) {
        // Nothing that is not a group's own folder is removed.
        TLIBC_LOG_ERR("Failed to parse '%s'", szVGPath != nullptr ? szVGPath : "(null)");
        return;
    }
    const char* mapper = "/dev/mapper";
    // "vg1-" and not "vg1": the entries of vg10 begin "vg10-".
    const std::string prefix = std::string(info.szVGName) + "-";
    qvx::Dir dir(opendir(mapper));
    if (!dir) {
        TLIBC_LOG_ERR("Failed to opendir %s, errno=%m", mapper);
    } else {
        while (struct dirent* e = readdir(dir.get())) {
            if (strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) {
                continue;
            }
            if (storage_lvm::System("/sbin/dmsetup remove " + qvx::ShellWord(e->d_name) + " > /dev/null 2>&1") != 0) {
                TLIBC_LOG_ERR("Failed to dmsetup remove %s", e->d_name);
            }
            const std::string node = std::string(mapper) + "/" + e->d_name;
            if (unlink(node.c_str()) != 0 && errno != ENOENT) {
                TLIBC_LOG_ERR("Failed to rm -f %s, errno=%m", node.c_str());
            }
        }
    }
    if (!qvx::RemoveTree(szVGPath)) {
        TLIBC_LOG_ERR("Failed to rm -rf '%s'", szVGPath);
    }
}

}  // namespace storage_lvm

void TENVLVMRemoveDev(const char* szVGPath)
{
    // The nodes are named after the group, and a foreign disk's group may
    // carry its name: they may be the other group's.
    if (szVGPath != nullptr && storage_lvm::GroupPathNumber(szVGPath) >= 0 && storage_lvm::NameIsAmbiguous(szVGPath)) {
        return;
    }
    storage_lvm::RemoveDevNamed(szVGPath);
}
