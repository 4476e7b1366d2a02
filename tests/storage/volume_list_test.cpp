// Volume lists: the internal volumes of the spaces, every volume of the
// asked kinds with the USB and eSATA volumes at the head, and the volume
// that holds a path.
//
// The internal volume is the appliance's /volume1 (md2); USB and eSATA
// disks are real loop devices with ext4 partitions
// (tests/storage/support/external_disk.h).
#include <sys/mount.h>
#include <sys/statfs.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "external_disk.h"
#include "kdouble.h"
#include "space.h"
#include "storage/err.h"
#include "storage/space_map.h"
#include "storage/volume.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::ExternalDisk;
using qvxtest::KDouble;

// 48 MiB disks and 8 MiB partitions, counted in 512-byte sectors.
constexpr uint32_t kDiskSectors = 48 * 2048;
constexpr uint32_t kPart = 8 * 2048;

// One node as a line: number, type, container, fs type, name, mounted, path,
// writable; and the sizes apart.
std::string Line(const TENVVOLINFOLIST* n)
{
    return std::to_string(n->volNum) + " t" + std::to_string(n->volType) + " c" + std::to_string(n->containerType) +
           " fs" + std::to_string(n->fsType) + " " + n->szName + " m" + std::to_string(n->mounted) + " " +
           n->szVolPath + " w" + std::to_string(n->writable);
}

// The list is freed after it is read, so each enumeration's result must be passed in directly and
// is freed exactly once.
std::vector<std::string> Lines(TENVVOLINFOLIST* list)
{
    std::vector<std::string> out;
    for (const TENVVOLINFOLIST* n = list; n != nullptr; n = n->next) {
        out.push_back(Line(n));
    }
    TENVVolInfoListFree(list);
    return out;
}

class VolumeListTest : public ApplianceTest {
protected:
    // sdq: partitions 1 and 2 mounted, 3 not; sdr: mounted whole; sde
    // (eSATA): partition 1; all with numbers, sdr being formatted.
    void ExternalDisks()
    {
        // Partitions start at sectors 2048, 18432 and 34816, each 16384 sectors long, so the last
        // one ends at 51200, well inside the 98304-sector disk.
        ASSERT_TRUE(
            sdq_.Make("sdq", kDiskSectors,
                      {{.num = 1, .start = 2048, .sectors = kPart, .mountPoint = "/volumeUSB1/usbshare1-1"},
                       {.num = 2, .start = 2048 + kPart, .sectors = kPart, .mountPoint = "/volumeUSB1/usbshare1-2"},
                       {.num = 3, .start = 2048 + 2 * kPart, .sectors = kPart}}));
        ASSERT_TRUE(sdr_.MakeWhole("sdr", kDiskSectors, "/volumeUSB2/usbshare"));
        ASSERT_TRUE(sde_.Make("sde", kDiskSectors,
                              {{.num = 1, .start = 2048, .sectors = kPart, .mountPoint = "/volumeSATA1/satashare"}}));
        ExternalDisk::AnnounceUsb("sdq", 1, 2, "G-sdq", 1);
        ExternalDisk::AnnounceUsb("sdr", 1, 3, "G-sdr", 2);
        ExternalDisk::AnnounceSata("sde", "G-sde", 1);
        // sdr, being formatted, comes out with w0 in the lists below, while idle sdq stays
        // writable.
        WriteFile(TENV_USB_DISK_APPLYING, "sdq=idle\nsdr=formatting\n");
    }

    // Members keep the loop devices attached and mounted for as long as the test runs.
    ExternalDisk sdq_, sdr_, sde_;
};

const std::string kVolume1 = "1 t1 c2 fs3 /dev/md2 m1 /volume1 w1";

TEST_F(VolumeListTest, InternalVolumesSortedByNumber)
{
    // The map names them out of order; /volume2 is read-only, /volume3 not mounted.
    qvxtest::SpaceSim::Map(SPACE_MAP_FILE, R"(
space /dev/md5 /volume3
volume /volume3 /dev/md5
space /dev/md2 /volume1
raid /dev/md2 5e6f7081:92a3b4c5:d6e7f809:1a2b3c4d raid1 1.2
volume /volume1 /dev/md2
space /dev/md4 /volume2
volume /volume2 /dev/md4
)");
    RunChecked({"mkdir", "-p", "/volume2", "/volume3"});
    // A read-only tmpfs makes /volume2 mounted but not writable. /volume3 stays unmounted.
    ASSERT_EQ(mount("tmpfs", "/volume2", "tmpfs", MS_RDONLY, "size=1m"), 0);
    const std::vector<std::string> all = Lines(TENVMountVolInfoEnum(0));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], kVolume1);
    // Spaces whose arrays the kernel lacks have no container type.
    EXPECT_EQ(all[1], "2 t1 c0 fs2 /dev/md4 m1 /volume2 w0");
    EXPECT_EQ(all[2], "3 t1 c0 fs-1 /dev/md5 m0 /volume3 w0");
    // The first space found only.
    EXPECT_EQ(Lines(TENVMountVolInfoEnum(1)), std::vector<std::string>{all[2]});

    TENVVOLINFOLIST* list = TENVMountVolInfoEnum(0);
    ASSERT_NE(list, nullptr);
    struct statfs st {};
    ASSERT_EQ(statfs("/volume1", &st), 0);
    EXPECT_EQ(list->ullTotalBytes, uint64_t(st.f_blocks) * st.f_bsize);
    // An unmounted volume reports zero total and zero available bytes.
    EXPECT_EQ(list->next->next->ullTotalBytes, 0u);
    EXPECT_EQ(list->next->next->ullAvailBytes, 0u);
    TENVVolInfoListFree(list);
    // Freeing a null list is accepted.
    TENVVolInfoListFree(nullptr);
}

TEST_F(VolumeListTest, AllVolumesExternalFirst)
{
    ExternalDisks();
    const std::string sde1 = "1 t8 c0 fs3 sde m1 /volumeSATA1/satashare w1";
    const std::string sdr = "2 t4 c0 fs3 sdr m1 /volumeUSB2/usbshare w0";
    const std::string sdq2 = "1 t4 c0 fs3 sdq m1 /volumeUSB1/usbshare1-2 w1";
    const std::string sdq1 = "1 t4 c0 fs3 sdq m1 /volumeUSB1/usbshare1-1 w1";
    struct Case {
        int firstOnly, mask;
        std::vector<std::string> want;
    } cases[] = {
        {0, 0, {kVolume1}},  // mask 0: internal only
        {0, VOL_TYPE_INTERNAL | VOL_TYPE_USB | VOL_TYPE_SATA, {sde1, sdr, sdq2, sdq1, kVolume1}},
        {0, VOL_TYPE_USB, {sdr, sdq2, sdq1}},
        {0, VOL_TYPE_SATA, {sde1}},
        {0, VOL_TYPE_INTERNAL_X, {kVolume1}},
        {1, VOL_TYPE_USB | VOL_TYPE_SATA, {sdq1}},
        {1, VOL_TYPE_INTERNAL | VOL_TYPE_USB, {kVolume1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.firstOnly) + " " + std::to_string(c.mask));
        EXPECT_EQ(Lines(TENVMountVolAllEnum(c.firstOnly, c.mask)), c.want);
    }

    TENVVOLINFOLIST* list = TENVMountVolAllEnum(0, VOL_TYPE_SATA);
    ASSERT_NE(list, nullptr);
    struct statfs st {};
    ASSERT_EQ(statfs("/volumeSATA1/satashare", &st), 0);
    const uint64_t mib = 1 << 20;
    // The total is rounded up to a whole MiB. For example, 8000000 bytes becomes (8000000 +
    // 1048575) / 1048576 * 1048576 = 8388608.
    EXPECT_EQ(list->ullTotalBytes, (uint64_t(st.f_blocks) * st.f_bsize + mib - 1) / mib * mib);
    EXPECT_LT(list->ullAvailBytes, list->ullTotalBytes);
    TENVVolInfoListFree(list);
}

TEST_F(VolumeListTest, WritableAndListedExternalVolumes)
{
    ExternalDisks();
    struct Case {
        const char* name;
        const char* applying;  // nullptr: no file
        std::vector<std::string> want;
    } cases[] = {
        {"no applying file: nothing writable",
         nullptr,
         {"1 t4 c0 fs3 sdq m1 /volumeUSB1/usbshare1-2 w0", "1 t4 c0 fs3 sdq m1 /volumeUSB1/usbshare1-1 w0"}},
        {"fsck on sdq",
         "sdq=fsck\n",
         {"1 t4 c0 fs3 sdq m1 /volumeUSB1/usbshare1-2 w0", "1 t4 c0 fs3 sdq m1 /volumeUSB1/usbshare1-1 w0"}},
        {"sdq not named: idle",
         "sdr=init\n",
         {"1 t4 c0 fs3 sdq m1 /volumeUSB1/usbshare1-2 w1", "1 t4 c0 fs3 sdq m1 /volumeUSB1/usbshare1-1 w1"}},
    };
    // sdr is missing from the kernel's device list: not listed.
    ExternalDisk::SetUsbDevices(ExternalDisk::UsbDeviceBlock(1, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(TENV_USB_DISK_APPLYING);
        if (c.applying != nullptr) {
            WriteFile(TENV_USB_DISK_APPLYING, c.applying);
        }
        EXPECT_EQ(Lines(TENVMountVolAllEnum(0, VOL_TYPE_USB)), c.want);
    }

    // A corrupt partition is listed but not writable.
    WriteFile(TENV_USB_DISK_APPLYING, "sdq=idle\n");
    // A mount marked corrupt is listed ahead of the others but with w0, while the idle partitions
    // stay writable.
    KDouble::AddRule("mount dev=/dev/sdq3 dir=/volumeUSB1/usbshare1-3 type=ext4 opts=rw,corrupt");
    RunChecked({"mkdir", "-p", "/volumeUSB1/usbshare1-3"});
    EXPECT_EQ(Lines(TENVMountVolAllEnum(0, VOL_TYPE_USB)),
              (std::vector<std::string>{"1 t4 c0 fs3 sdq m1 /volumeUSB1/usbshare1-3 w0",
                                        "1 t4 c0 fs3 sdq m1 /volumeUSB1/usbshare1-2 w1",
                                        "1 t4 c0 fs3 sdq m1 /volumeUSB1/usbshare1-1 w1"}));
}

TEST_F(VolumeListTest, BackupDisksAreNotVolumes)
{
    ExternalDisk bkp;
    ASSERT_TRUE(bkp.Make("sdq", 40000,
                         {{.num = 1, .start = 16065, .sectors = 16384, .mountPoint = "/volumeUSB1/usbshare1-1"}}));
    // The marker in the sector just before the partition makes sdq a backup disk, so its mounted
    // partition yields no volume.
    ASSERT_TRUE(bkp.PutBytes(16064 * 512, std::string("U6S5B4B3K2P1M0G") + '\0'));
    ExternalDisk::AnnounceUsb("sdq", 1, 2, "G-sdq", 1);
    WriteFile(TENV_USB_DISK_APPLYING, "");
    // An empty USB result is a null list, not an empty node.
    EXPECT_EQ(TENVMountVolAllEnum(0, VOL_TYPE_USB), nullptr);
}

TEST_F(VolumeListTest, VolumeHoldingAPath)
{
    ExternalDisks();
    RunChecked({"mkdir", "-p", "/volumeUSB3"});
    // sds gets no partition folder: it is mounted at /volumeUSB3 itself as fuseblk and read-only,
    // and the statfs rule gives the magic that sets its fs type.
    KDouble::AddRule("mount dev=/dev/sds dir=/volumeUSB3 type=fuseblk opts=ro");
    KDouble::AddRule("statfs mount=/volumeUSB3 magic=0x65735546");
    struct Case {
        const char* path;
        int rc, err;
        std::string want;
    } cases[] = {
        {"/volume1/share/dir", 0, 0, kVolume1},
        {"/volume1", 0, 0, kVolume1},
        {"/volumeUSB1/usbshare1-2/dir/file", 0, 0, "1 t4 c8 fs3 /dev/sdq2 m1 /volumeUSB1/usbshare1-2 w1"},
        {"/volumeUSB2/usbshare", 0, 0, "2 t4 c8 fs3 /dev/sdr m1 /volumeUSB2/usbshare w1"},
        {"/volumeSATA1/satashare/dir", 0, 0, "1 t8 c8 fs3 /dev/sde1 m1 /volumeSATA1/satashare w1"},
        // A disk mounted at its own folder, read-only.
        {"/volumeUSB3/usbshare/x", 0, 0, "3 t4 c8 fs4 /dev/sds m1 /volumeUSB3 w0"},
        {"volume1/share", -1, TLIBC_ERR_BAD_PARAM, ""},
        {"/home/share", -1, TLIBC_ERR_BAD_PARAM, ""},
        {nullptr, -1, TLIBC_ERR_BAD_PARAM, ""},
        {"/volume9/share", -1, TENV_ERR_NO_VOLUME, ""},
        {"/volumeUSB5/usbshare/x", -1, TENV_ERR_NO_VOLUME, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path != nullptr ? c.path : "(null)");
        TENVVOLINFOLIST v;
        // The fill and the self-pointing next show that the call writes only the fields it should
        // and leaves the link as the caller set it, even on success.
        memset(&v, 0x5A, sizeof(v));
        v.next = &v;
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVMountVolInfoGet(c.path, &v), c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(TLIBCErrGet(), c.err);
        }
        EXPECT_EQ(v.next, &v);  // the link is the caller's
        if (c.rc == 0) {
            EXPECT_EQ(Line(&v), c.want);
        }
    }
}

}  // namespace
