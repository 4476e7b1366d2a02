#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/err.h"
#include "dev_ident.h"
#include "fs/mount_table.h"
#include "lvm_internal.h"
#include "qvx/run.h"
#include "storage/lvm.h"

namespace {

// One removal step: the tool with one value; a failure is logged and the
// next step runs.
void Step(const char* tool, const std::string& value)
{
    if (storage_lvm::System(std::string(tool) + " " + qvx::ShellWord(value) + " > /dev/null 2>&1") != 0) {
        TLIBC_LOG_ERR("Failed to %s %s", tool, value.c_str());
    }
}

}  // namespace

int TENVLVMRmLVPath(const char* szDev)
{
    if (szDev == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    // The steps below run the tools themselves (pvremove with other flags and
    // logs than TENVLVMPVRemove's), so they need its guard of their own.
    if (storage_ident::IsSystemDevice(szDev)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    char lv[512];
    if (TENVLVMLVPathGet(szDev, lv, sizeof(lv)) != 0) {
        return 0;  // nothing of LVM on the device
    }
    // Read whole: a snapshot mounted at a long path that were missed would
    // stay mounted while its volume is removed.
    std::vector<qvx::storage::MountEntry> table;
    if (!qvx::storage::ReadMountTable(&table)) {
        TLIBC_LOG_ERR("Failed to open %s", TENV_MOUNT_TABLE);
        return -1;
    }
    // The snapshot volumes of lv are named after it with an "s" and a number.
    const std::string_view lvName(lv);
    std::vector<std::pair<std::string, std::string>> snapshots;
    for (const qvx::storage::MountEntry& m : table) {
        if (m.device.size() > lvName.size() && m.device.compare(0, lvName.size(), lvName) == 0 &&
            m.device[lvName.size()] == 's') {
            snapshots.emplace_back(m.device, m.mountPoint);
        }
    }
    for (const auto& [dev, dir] : snapshots) {
        Step("/bin/umount -f -k", dir);
        sleep(1);
        if (rmdir(dir.c_str()) != 0) {
            TLIBC_LOG_ERR("Failed to rmdir(%s)", dir.c_str());
        }
        Step("/sbin/lvremove -f", dev);
    }
    Step("/sbin/lvremove -f", lv);
    char* slash = strrchr(lv, '/');
    if (slash == nullptr) {
        TLIBC_LOG_ERR("szLVPath=[%s]", lv);
        return -1;
    }
    *slash = '\0';
    Step("/sbin/vgremove -f", lv);
    Step("/sbin/pvremove -f", szDev);
    return 0;
}
