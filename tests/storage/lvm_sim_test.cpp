// The LVM model of the sim: the fakes print the appliance's exact forms from
// it, the removers change it, and each logical volume is a real block device
// of its size under both of its names.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "lvm.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::LvmSim;

class LvmSimTest : public ApplianceTest {};

// Opens the device read-only and asks the kernel for its size in bytes; if either step fails, it
// records a non-fatal test failure and returns 0. It closes the descriptor only when the open
// succeeded.
uint64_t DeviceBytes(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    uint64_t bytes = 0;
    if (fd < 0 || ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
        ADD_FAILURE() << "cannot ask " << path;
    }
    if (fd >= 0) {
        close(fd);
    }
    return bytes;
}

// Runs the line through /bin/sh -c, so the quoting and 2>/dev/null work as typed. Only standard
// output is returned.
std::string Sh(const std::string& line) { return ApplianceTest::Run({"/bin/sh", "-c", line}).out; }

TEST_F(LvmSimTest, ToolsPrintTheModel)
{
    LvmSim lvm;
    // Makes group vg1 of 1 GiB with 4 MiB extents on /dev/md2, and keeps the UUID the model gives
    // it.
    const std::string vg = LvmSim::Group(1, {"/dev/md2"}, 1ULL << 30, "", 4ULL << 20);
    const std::string lv = lvm.Volume(1, "lv", 8ULL << 20, false);
    // The last argument names "lv" as this volume's origin, which pvs prints in its origin column
    // below.
    const std::string snap = lvm.Volume(1, "lvs1", 4ULL << 20, false, "", "lv");
    // A labelled physical volume in no group: pvs prints it with empty group fields and a count of
    // 0.
    LvmSim::Pv("/dev/sdc");
    EXPECT_EQ(LvmSim::MakeUuid("x").size(), 38U);
    // The free space is 1073741824 minus the two volumes' 8388608 and 4194304 bytes, which gives
    // 1061158912.
    EXPECT_EQ(Sh("/sbin/vgs --noheading -o vg_name,vg_uuid,vg_size,vg_free,vg_extent_size --separator '|' "
                 "--unit b 2>/dev/null"),
              "  vg1|" + vg + "|1073741824B|1061158912B|4194304B\n");
    EXPECT_EQ(Sh("/sbin/vgs --noheading -o pv_name /dev/vg1 2>/dev/null"), "  /dev/md2\n");
    EXPECT_EQ(Sh("/sbin/vgs --noheading /dev/vg1 -o lv_name,lv_uuid,lv_size --units b --nosuffix --separator '|'"),
              "  lv|" + lv + "|8388608\n  lvs1|" + snap + "|4194304\n");
    EXPECT_EQ(Sh("/sbin/pvs --noheading -o pv_name,vg_name,vg_uuid,pv_count --separator \"|\""),
              "  /dev/md2|vg1|" + vg + "|1\n  /dev/sdc|||0\n");
    EXPECT_EQ(Sh("/sbin/pvs -o pv_name,vg_name,lv_name,origin --noheading --separator :"),
              "  /dev/md2:vg1:lv:\n  /dev/md2:vg1:lvs1:lv\n  /dev/sdc:::\n");
    EXPECT_EQ(Sh("/sbin/pvs -o pv_name,vg_name,vg_uuid,lv_name,origin --noheading --separator :"),
              "  /dev/md2:vg1:" + vg + ":lv:\n  /dev/md2:vg1:" + vg + ":lvs1:lv\n  /dev/sdc::::\n");
    EXPECT_EQ(Sh("/sbin/lvs --noheading -o lv_uuid /dev/vg1/lv"), "  " + lv + "\n");
    // Asking about a group the model does not hold makes vgs exit with 5.
    EXPECT_EQ(Run({"/sbin/vgs", "--noheading", "-o", "pv_name", "/dev/vg2"}).exitCode, 5);
}

TEST_F(LvmSimTest, VolumesAreRealDevicesThatTheRemoversTakeAway)
{
    LvmSim lvm;
    LvmSim::Group(1, {"/dev/md2", "/dev/md3"});
    lvm.Volume(1, "tenv_vg_reserved_area", 4ULL << 20);
    lvm.Volume(1, "lv", 8ULL << 20);
    // Each volume is reachable as /dev/vgN/name and as /dev/mapper/vgN-name, and both must report
    // the volume's full size.
    EXPECT_EQ(DeviceBytes("/dev/vg1/tenv_vg_reserved_area"), 4ULL << 20);
    EXPECT_EQ(DeviceBytes("/dev/mapper/vg1-lv"), 8ULL << 20);

    EXPECT_EQ(Run({"/sbin/lvremove", "-f", "/dev/vg1/lv"}).exitCode, 0);
    EXPECT_FALSE(LvmSim::VolumeExists(1, "lv"));
    EXPECT_FALSE(PathExists("/dev/vg1/lv"));
    EXPECT_FALSE(PathExists("/dev/mapper/vg1-lv"));
    // Once the volume is gone, a second removal fails with 5.
    EXPECT_EQ(Run({"/sbin/lvremove", "-f", "/dev/vg1/lv"}).exitCode, 5);

    // A physical volume in a group goes only by force.
    EXPECT_EQ(Run({"/sbin/pvremove", "-f", "/dev/md3"}).exitCode, 5);
    EXPECT_EQ(Run({"/sbin/pvremove", "-ff", "-y", "/dev/md3"}).exitCode, 0);
    // Removing the group leaves /dev/md2 labelled but in no group, shown as "-" below.
    EXPECT_EQ(Run({"/sbin/vgremove", "-f", "/dev/vg1"}).exitCode, 0);
    EXPECT_FALSE(LvmSim::GroupExists(1));
    EXPECT_FALSE(PathExists("/dev/vg1"));
    EXPECT_FALSE(PathExists("/dev/mapper/vg1-tenv_vg_reserved_area"));
    EXPECT_EQ(LvmSim::Pvs(), (std::vector<std::string>{"/dev/md2 -"}));
    EXPECT_EQ(Run({"/sbin/pvremove", "-f", "/dev/md2"}).exitCode, 0);
    EXPECT_TRUE(LvmSim::Pvs().empty());
    // Every call is recorded, including the one that failed, as its arguments joined by spaces.
    EXPECT_EQ(ToolCalls("lvremove"), (std::vector<std::string>{"-f /dev/vg1/lv", "-f /dev/vg1/lv"}));
}

TEST_F(LvmSimTest, DmsetupKeepsTablesAndRemovesMapperNodes)
{
    LvmSim lvm;
    LvmSim::Group(2, {"/dev/md2"});
    lvm.Volume(2, "lv", 1ULL << 20);
    // create reads its table from standard input, given here as Run's second argument.
    EXPECT_EQ(Run({"/sbin/dmsetup", "create", "fcache"}, "0 8 linear /dev/md2 0\n").exitCode, 0);
    EXPECT_EQ(Run({"/sbin/dmsetup", "suspend", "fcache"}).exitCode, 0);
    EXPECT_EQ(LvmSim::DmState("fcache"), "suspended");
    // The new table is loaded while the device is suspended; after the resume, the model's table
    // is the reloaded one.
    EXPECT_EQ(Run({"/sbin/dmsetup", "reload", "fcache"}, "0 16 linear /dev/md2 0\n").exitCode, 0);
    EXPECT_EQ(Run({"/sbin/dmsetup", "resume", "fcache"}).exitCode, 0);
    EXPECT_EQ(LvmSim::DmTable("fcache"), "0 16 linear /dev/md2 0\n");
    EXPECT_EQ(LvmSim::DmState("fcache"), "active");
    // The first recorded input is still create's 8-sector table.
    EXPECT_EQ(ToolInputs("dmsetup")[0], "0 8 linear /dev/md2 0\n");

    // dmsetup removes only the mapper node; the /dev/vg2/lv name stays.
    EXPECT_EQ(Run({"/sbin/dmsetup", "remove", "vg2-lv"}).exitCode, 0);
    EXPECT_FALSE(PathExists("/dev/mapper/vg2-lv"));
    EXPECT_TRUE(PathExists("/dev/vg2/lv"));
    // Removing a node that is already gone fails with 1, not the 5 the LVM tools return.
    EXPECT_EQ(Run({"/sbin/dmsetup", "remove", "vg2-lv"}).exitCode, 1);
}

}  // namespace
