#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/err.h"
#include "dev_ident.h"
#include "fs/mount_table.h"
#include "lvm_internal.h"
#include "qvx/raii.h"
#include "qvx/run.h"
#include "storage/lvm.h"
#include "tool_run.h"

namespace {

// One removal step: the tool with one value; a failure is logged and the
// next step runs.
void Step(const char* tool, const std::string& value)
{
    if (storage_lvm::System(std::string(tool) + " " + qvx::ShellWord(value) + " > /dev/null 2>&1") != 0) {
        TLIBC_LOG_ERR("Failed to %s %s", tool, value.c_str());
    }
}

// The first volume pvs shows on the device, with its group's name and UUID
// taken from the same line: two listings read apart could each describe
// another group of one name.
struct Look {
    std::string group;  // "vgN"
    std::string uuid;
    std::string volume;
};

constexpr const char* kLookCommand = "/sbin/pvs -o pv_name,vg_name,vg_uuid,lv_name,origin --noheading --separator :";

// Fields of a line split at ':', each without its edge blanks; an empty field
// stays one (a group without volumes shows an empty volume name).
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t at = 0;
    for (;;) {
        size_t end = line.find(':', at);
        std::string_view f = line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        const size_t b = f.find_first_not_of(" \t");
        const size_t e = f.find_last_not_of(" \t");
        out.push_back(b == std::string_view::npos ? std::string_view() : f.substr(b, e + 1 - b));
        if (end == std::string_view::npos) {
            return out;
        }
        at = end + 1;
    }
}

// 1 with the device's first line read whole (a group that has no volume on
// the device shows none), 2 when the line shows a label of no group (a
// deletion killed after vgremove left it), 0 when pvs shows nothing on the
// device (nothing of LVM to remove), -1 when pvs cannot be asked.
int LookUp(const char* szDev, Look* pLook)
{
    bool got = false;
    std::vector<std::string> first;
    if (!storage_lvm::ReadLines(kLookCommand, [&](std::string_view line) {
            std::vector<std::string_view> f = Fields(line);
            if (got || !storage_ident::SameId(f[0], szDev)) {
                return;
            }
            got = true;
            first.assign(f.begin(), f.end());
        })) {
        TLIBC_LOG_ERR("Failed to do '%s'", kLookCommand);
        return -1;
    }
    if (!got) {
        return 0;
    }
    if (first.size() >= 4 && first[1].empty() && first[2].empty() && first[3].empty()) {
        return 2;
    }
    // The volume and group removed are the ones these names give: a name
    // printed as "." or "..", or cut short, would give another.
    if (first.size() < 4 || !storage_ident::IsPlainName(first[1]) ||
        (!first[3].empty() && !storage_ident::IsPlainName(first[3]))) {
        TLIBC_LOG_ERR("plv=%s", first.size() < 4 ? "(null)" : first[3].c_str());
        return 0;
    }
    pLook->group = first[1];
    pLook->uuid = first[2];
    pLook->volume = first[3];
    return 1;
}

// The snapshot volumes of lv mounted now (named after it with an "s" and a
// number), device and mount point; false when the mount table cannot be read
// whole: a snapshot mounted at a long path that were missed would stay
// mounted while its volume is removed.
bool MountedSnapshots(const std::string& lv, std::vector<std::pair<std::string, std::string>>* pOut)
{
    std::vector<qvx::storage::MountEntry> table;
    if (!qvx::storage::ReadMountTable(&table)) {
        TLIBC_LOG_ERR("Failed to open %s", TENV_MOUNT_TABLE);
        return false;
    }
    for (const qvx::storage::MountEntry& m : table) {
        if (m.device.size() > lv.size() && m.device.compare(0, lv.size(), lv) == 0 && m.device[lv.size()] == 's') {
            pOut->emplace_back(m.device, m.mountPoint);
        }
    }
    return true;
}

// The device's own label, which goes only when no group of this appliance
// holds it (a foreign disk's group is none of this appliance's): a group
// left stays whole with its labels. 0 gone, 1 left.
int Unlabel(const char* szDev, const std::string& uuid)
{
    if (storage_lvm::LabelIsHeld(szDev, uuid)) {
        TLIBC_LOG_ERR("physical volume %s left as it is: a volume group holds it", szDev);
        return 1;
    }
    Step("/sbin/pvremove -f", szDev);
    return 0;
}

}  // namespace

namespace storage_lvm {

int RmLVPathOf(const char* szDev, const char* szVGUUID, const TLIBSZLIST* pArrays)
{
    if (szDev == nullptr || pArrays == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    // The steps below run the tools themselves (pvremove with other flags and
    // logs than TENVLVMPVRemove's), so they need its guards of their own: a
    // device that reads as an option ("--force") is none, and what pvs lists
    // on a running array's member (a RAID1 half shows its array's label) is
    // the array's.
    if (!storage_tool::IsPathOperand(szDev) || storage_ident::IsSystemDevice(szDev) ||
        storage_ident::IsRunningArrayMember(szDev)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    Look look;
    const int found = LookUp(szDev, &look);
    if (found <= 0) {
        return 0;  // nothing of LVM on the device
    }
    if (found == 2) {
        return Unlabel(szDev, "");
    }
    const std::string lv = "/dev/" + look.group + "/" + look.volume;
    const std::string group = "/dev/" + look.group;
    // A space that records its group takes no other: the group its array
    // shows now may be another's of the same name.
    const bool recorded = szVGUUID == nullptr || szVGUUID[0] == '\0' || storage_ident::SameId(look.uuid, szVGUUID);
    if (!recorded) {
        TLIBC_LOG_ERR("volume group %s left as it is: its UUID %s is not the space's %s", group.c_str(),
                      look.uuid.c_str(), szVGUUID);
    }
    // Every act goes by the group's name, which another group may take (or
    // the group may grow onto another array) meanwhile: each is preceded by
    // a fresh look at the group.
    auto ours = [&] { return storage_lvm::GroupLiesOn(group.c_str(), look.uuid.c_str(), szDev, pArrays); };
    bool whole = recorded && ours();
    // A group without a volume on the device (one whose volume a killed
    // deletion removed already) has no volume or snapshot to take here.
    std::vector<std::pair<std::string, std::string>> snapshots;
    if (whole && !look.volume.empty() && !MountedSnapshots(lv, &snapshots)) {
        return -1;
    }
    for (const auto& [dev, dir] : snapshots) {
        if (!(whole = whole && ours())) {
            break;
        }
        Step("/bin/umount -f -k", dir);
        sleep(1);
        if (rmdir(dir.c_str()) != 0) {
            TLIBC_LOG_ERR("Failed to rmdir(%s)", dir.c_str());
        }
        Step("/sbin/lvremove -f", dev);
    }
    if (whole && !look.volume.empty() && (whole = ours())) {
        Step("/sbin/lvremove -f", lv);
    }
    if (whole && (whole = ours())) {
        Step("/sbin/vgremove -f", group);
    }
    if (whole) {
        Step("/sbin/pvremove -f", szDev);
        return 0;
    }
    return Unlabel(szDev, look.uuid);
}

}  // namespace storage_lvm

int TENVLVMRmLVPath(const char* szDev)
{
    if (szDev == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    qvx::SzList arrays(128);
    if (!arrays || TLIBCSzListPush(arrays.addr(), szDev) < 0) {
        return -1;
    }
    return storage_lvm::RmLVPathOf(szDev, nullptr, arrays.get()) < 0 ? -1 : 0;
}
