#include <cstring>
#include <string>

#include "core/err.h"
#include "lvm_internal.h"
#include "qvx/remove_tree.h"
#include "qvx/run.h"
#include "storage/lvm.h"

namespace storage_lvm {

int VGRemoveNamed(const char* szVGPath)
{
    if (szVGPath == nullptr || strncmp(szVGPath, "/dev/vg", 7) != 0) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    int ret = 0;
    const std::string path = qvx::ShellWord(szVGPath);
    if (storage_lvm::System("/sbin/vgremove -f " + path + " > /dev/null 2>&1") != 0) {
        TLIBC_LOG_ERR("Failed to vgremove '%s'", szVGPath);
        ret = -1;
    }
    // Only a path that is a group's own folder is removed recursively.
    if (storage_lvm::GroupPathNumber(szVGPath) < 0) {
        TLIBC_LOG_ERR("Unsupported vg path: %s", szVGPath);
        return -1;
    }
    if (!qvx::RemoveTree(szVGPath)) {
        TLIBC_LOG_ERR("Failed to rm -rf '%s'", szVGPath);
        ret = -1;
    }
    return ret;
}

}  // namespace storage_lvm

int TENVLVMVGRemove(const char* szVGPath)
{
    // vgremove takes a group by its name, which a foreign disk's group may
    // carry too: it would take either.
    if (szVGPath != nullptr && strncmp(szVGPath, "/dev/vg", 7) == 0 && storage_lvm::NameIsAmbiguous(szVGPath)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    return storage_lvm::VGRemoveNamed(szVGPath);
}
