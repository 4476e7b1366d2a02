// Test access to the appliance's LVM model (sim/tools/usr/tenv/bin/qvxsim-lvm,
// the one writer the tests and the fake LVM tools share): volume groups
// "vgN", physical volumes, logical volumes and device-mapper devices, as the
// fakes "/sbin/vgs", "/sbin/pvs", "/sbin/lvs", the removers and "dmsetup"
// print and change them.
//
// A logical volume made with a device is a real block device: a loop device
// over a sparse image of its size, shown as "/dev/vgN/NAME" and
// "/dev/mapper/vgN-NAME". The holder keeps those loop devices; they detach
// when it goes (hold it in the test, so each test releases its own), and the
// reset empties the model and removes the names.
//
//   qvxtest::LvmSim lvm;
//   lvm.Group(1, {"/dev/md2"});
//   lvm.Volume(1, "tenv_vg_reserved_area", 4 << 20);   // /dev/vg1/tenv_vg_reserved_area
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "loopdev.h"

namespace qvxtest {

class LvmSim {
public:
    LvmSim() = default;
    LvmSim(const LvmSim&) = delete;
    LvmSim& operator=(const LvmSim&) = delete;
    ~LvmSim();

    // Group vgN on the physical volumes given (each made a PV of it); a UUID
    // is made up when none is given. Its UUID.
    static std::string Group(int vg, const std::vector<std::string>& pvs, uint64_t size = 1ULL << 30,
                             std::string uuid = "", uint64_t extent = 4ULL << 20);
    // A physical volume outside any group (vg 0) or in group vgN.
    static void Pv(const std::string& dev, int vg = 0);
    // Logical volume NAME of vgN; with a device, a loop device over a sparse
    // image of the size. Its UUID (made up when none is given).
    std::string Volume(int vg, const std::string& name, uint64_t size, bool device = true, std::string uuid = "",
                       const std::string& origin = "");

    // What pvs prints (in each of the forms the storage code asks for) when
    // it shows something the model cannot hold, such as a foreign disk's
    // group of a live group's name: one line per physical volume and volume.
    struct PvsLine {
        std::string dev;
        std::string group;  // "" for none
        std::string uuid;
        std::string volume;  // "" for none
    };
    static void AnswerPvs(const std::vector<PvsLine>& lines);

    static bool GroupExists(int vg);
    static bool VolumeExists(int vg, const std::string& name);
    // "DEV GROUP" of every physical volume ("-" for none), in model order.
    static std::vector<std::string> Pvs();
    // The table a "dmsetup create" or "reload" left, and "active" or "suspended".
    static std::string DmTable(const std::string& name);
    static std::string DmState(const std::string& name);

    // A UUID in LVM's 6-4-4-4-4-4-6 form, the same for the same seed.
    static std::string MakeUuid(const std::string& seed);

private:
    std::vector<std::unique_ptr<LoopDevice>> loops_;
};

}  // namespace qvxtest
