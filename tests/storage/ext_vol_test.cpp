// Volumes of external disks: the single-volume readers of USB and eSATA
// disks and the partition reader, with share names from the share map or
// from the folder names, display names, sizes and states.
//
// Disks are real loop devices with real ext4 partitions where the test reads
// sizes; mounts this kernel cannot make (NTFS through FUSE, a "corrupt"
// option) are the kernel double's mount-table lines.
#include <sys/statfs.h>
#include <unistd.h>

#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "external_disk.h"
#include "kdouble.h"
#include "md.h"
#include "shares/share.h"
#include "storage/ext_vol.h"
#include "storage/usb.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::ExternalDisk;
using qvxtest::ExtPart;
using qvxtest::KDouble;

// 64 × 2048 sectors of 512 bytes: 131072 × 512 = 67108864 bytes, which is the 64 MiB that
// PartitionsOfARealUsbDisk expects as the disk size.
constexpr uint32_t kDiskSectors = 64 * 2048;  // 64 MiB
// 8 × 2048 sectors = 16384 × 512 bytes = 8 MiB, the upper bound the partition size check allows.
constexpr uint32_t kPartSectors = 8 * 2048;

// Each test builds its disks, kernel-double mount lines and share files through these helpers,
// then reads them back through the single-volume or the partition reader.
class ExtVolTest : public ApplianceTest {
protected:
    // A USB disk without partitions of its own, announced with a GUID and number.
    std::unique_ptr<ExternalDisk> UsbDisk(const std::string& name, int number)
    {
        // Returned as a pointer so the caller keeps the disk object alive for every case that
        // reads it.
        auto d = std::make_unique<ExternalDisk>();
        // The empty list gives the disk no partitions, so any mount line names the whole device or
        // a partition the table does not have.
        EXPECT_TRUE(d->Make(name, kDiskSectors, {}));
        // The last argument is the number the reader falls back on when no mount folder gives one;
        // for example, UsbDisk("sdq", 3) with nothing mounted reads as "USB Disk 3".
        ExternalDisk::AnnounceUsb(name, 1, number + 1, "G-" + name, number);
        return d;
    }
    // A mount-table line of the kernel double, its mount point made.
    static void MountLine(const std::string& dev, const std::string& dir, const std::string& type = "ext4",
                          const std::string& opts = "rw")
    {
        // The folder must exist because some cases expect the reader to look below the mount
        // point, for example for a share folder.
        RunChecked({"mkdir", "-p", dir});
        // Only the kernel double sees this line; nothing is really mounted, which is how fuseblk
        // and the "corrupt" option can be tried.
        KDouble::AddRule("mount dev=" + dev + " dir=" + dir + " type=" + type + " opts=" + opts);
    }
    // The share configuration and the accounts its records are built against.
    static void ShareConf(const std::string& sections)
    {
        // The account files are written empty except for root, and shadow and smbpasswd are kept
        // at 0600.
        WriteFile("/etc/shadow", "root:*:19000:0:99999:7:::\n", 0600);
        WriteFile("/etc/tenvuser.conf", "");
        WriteFile("/etc/group_desc", "");
        WriteFile("/etc/tenvappprivilege.conf", "");
        WriteFile("/usr/tenv/etc/private/smbpasswd", "", 0600);
        // The global section always comes first; the caller's sections follow as given, so each
        // must carry its own newlines and tab-indented keys.
        WriteFile(TENV_SHARE_CONF, "[global]\n\tworkgroup=WORKGROUP\n" + sections);
    }
    // The key is the GUID, a "|", then the partition suffix: empty for a whole-disk volume, or "5"
    // for partition 5.
    static void MapShare(const std::string& key, const std::string& name, const std::string& path)
    {
        // (The fresh appliance has a share configuration, not the accounts.)
        if (!PathExists("/etc/shadow")) {
            // Because this writes ShareConf(""), any share sections written before are replaced by
            // the bare global section.
            ShareConf("");
        }
        // Entries are appended, so a test that wants a single entry removes the map file first.
        ExternalDisk::AppendLine(TENV_SHARE_MAP, "[" + key + "]\n\tdisplay name=" + name + "\n\tpath=" + path +
                                                     "\n\tguest ok=yes\n\twriteable=yes");
    }
};

// A flat copy of a reader's record, so cases can be written as one brace list and compared field
// by field.
struct Vol {
    int rc;
    std::string share, path, fs, display, mount;
    int state;
};

Vol UsbVol(const char* dev)
{
    EXT_VOL_INFO v;
    // The 0x5A fill means a field the reader does not set cannot pass as an empty string or a
    // zero.
    memset(&v, 0x5A, sizeof(v));
    Vol out{};
    out.rc = TENVDiskUSBDevGetVolInfo(dev, &v);
    // On failure only rc is kept; the other fields stay empty or zero from Vol{}.
    if (out.rc == 0) {
        out = {0, v.szShareName, v.szSharePath, v.szFSName, v.szDisplayName, v.szMountPoint, v.state};
    }
    return out;
}

// Each field is checked on its own, so a failure names the field that differs.
void ExpectVol(const Vol& got, const Vol& want)
{
    EXPECT_EQ(got.rc, want.rc);
    EXPECT_EQ(got.share, want.share);
    EXPECT_EQ(got.path, want.path);
    EXPECT_EQ(got.fs, want.fs);
    EXPECT_EQ(got.display, want.display);
    EXPECT_EQ(got.mount, want.mount);
    EXPECT_EQ(got.state, want.state);
}

TEST_F(ExtVolTest, WholeUsbDiskWithRealSizes)
{
    ExternalDisk disk;
    ASSERT_TRUE(disk.MakeWhole("sdq", kDiskSectors, "/volumeUSB2/usbshare"));
    ExternalDisk::AnnounceUsb("sdq", 1, 2, "G-sdq", 2);
    EXT_VOL_INFO v{};
    ASSERT_EQ(TENVDiskUSBDevGetVolInfo("sdq", &v), 0);
    // The folder "usbshare" carries no number, so the share name takes the 2 from the volumeUSB2
    // folder.
    ExpectVol({0, v.szShareName, v.szSharePath, v.szFSName, v.szDisplayName, v.szMountPoint, v.state},
              {0, "usbshare2", "/volumeUSB2/usbshare", "ext4", "USB Disk 2", "/volumeUSB2/usbshare", 0});
    struct statfs st {};
    ASSERT_EQ(statfs("/volumeUSB2/usbshare", &st), 0);
    const uint64_t mib = 1 << 20;
    // Bytes are rounded up to whole MiB: 60 MiB plus one byte gives (62914561 + 1048575) / 1048576
    // = 61.
    const uint64_t size = (uint64_t(st.f_blocks) * st.f_bsize + mib - 1) / mib;
    EXPECT_EQ(v.sizeMiB, size);
    // The free space is f_bavail, so blocks reserved for root count as used, which is why the next
    // line expects a used size above zero.
    EXPECT_EQ(v.usedMiB, size - (uint64_t(st.f_bavail) * st.f_bsize + mib - 1) / mib);
    EXPECT_GT(v.usedMiB, 0u);  // the reserved blocks

    // A name the user gave the share, kept in the share map by GUID.
    MapShare("G-sdq|", "photos", "/volumeUSB2/usbshare");
    // Once the GUID has a whole-disk entry, the share name comes from the map; the path stays the
    // mounted folder, because the map entry names that folder.
    ASSERT_EQ(TENVDiskUSBDevGetVolInfo("sdq", &v), 0);
    EXPECT_STREQ(v.szShareName, "photos") << SyslogText();
    EXPECT_STREQ(v.szSharePath, "/volumeUSB2/usbshare");
}

TEST_F(ExtVolTest, UsbSingleVolumeNames)
{
    auto sdq = UsbDisk("sdq", 3);
    // sdx has a device node but no announcement, so the "no number" case finds no postfix number
    // and reports a crashed disk with state 2.
    WriteFile("/dev/sdx", "");  // a node that is no disk
    struct Case {
        const char* name;
        const char* dev;
        const char* mountDev;  // nullptr: nothing mounted
        const char* dir;
        const char* type;
        const char* opts;
        Vol want;
    } cases[] = {
        {"folder with its own number",
         "sdq",
         "/dev/sdq",
         "/volumeUSB1/usbshare1-2",
         "ext4",
         "rw",
         {0, "usbshare1-2", "/volumeUSB1/usbshare1-2", "ext4", "USB Disk 1", "/volumeUSB1/usbshare1-2", 0}},
        {"backup folder",
         "sdq",
         "/dev/sdq1",
         "/volumeUSB4/usbbackup4",
         "ext4",
         "rw",
         {0, "usbbackup4", "/volumeUSB4/usbbackup4", "ext4", "USB Disk 4", "/volumeUSB4/usbbackup4", 0}},
        {"other folder: a share folder below it; NTFS by FUSE",
         "sdq",
         "/dev/sdq",
         "/volumeUSB3/disk",
         "fuseblk",
         "rw",
         {0, "usbshare3", "/volumeUSB3/disk/usbshare", "ntfs", "USB Disk 3", "/volumeUSB3/disk", 0}},
        {"corrupt",
         "sdq",
         "/dev/sdq",
         "/volumeUSB3/usbshare",
         "ext4",
         "rw,corrupt",
         {0, "usbshare3", "/volumeUSB3/usbshare", "ext4", "USB Disk 3", "/volumeUSB3/usbshare", 1}},
        {"nothing mounted: the number by GUID", "sdq", nullptr, "", "", "", {0, "", "", "", "USB Disk 3", "", 0}},
        {"another disk's partition is not this disk's",
         "sdq",
         "/dev/sdqa1",
         "/volumeUSB7/usbshare",
         "ext4",
         "rw",
         {0, "", "", "", "USB Disk 3", "", 0}},
        {"no number, no size", "sdx", nullptr, "", "", "", {0, "", "", "", "USB Crashed disk", "", 2}},
    };
    // Each case clears the kernel double, so the reader sees only the case's own mount line, or
    // none at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDouble::Clear();
        if (c.mountDev != nullptr) {
            MountLine(c.mountDev, c.dir, c.type, c.opts);
        }
        ExpectVol(UsbVol(c.dev), c.want);
    }
    // This log line comes from the sdx case, which found no number.
    EXPECT_TRUE(SyslogText().find("Dev:sdx cannot find PostfixNumber.") != std::string::npos);
    // A null device fails with -1 and sets the bad-parameter code.
    EXPECT_EQ(UsbVol(nullptr).rc, -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(ExtVolTest, UnreadableFileSystemHasNoSize)
{
    auto sdq = UsbDisk("sdq", 1);
    MountLine("/dev/sdq", "/volumeUSB1/usbshare");
    // Only statfs on this one mount point fails; the mount line itself still matches.
    KDouble::AddRule("fail call=statfs path=/volumeUSB1/usbshare errno=EIO");
    EXT_VOL_INFO v{};
    ASSERT_EQ(TENVDiskUSBDevGetVolInfo("sdq", &v), 0);
    EXPECT_EQ(v.state, EXT_VOL_UNREADABLE);
    EXPECT_EQ(v.sizeMiB, 0u);
    EXPECT_EQ(v.usedMiB, 0u);
}

// One listed partition; num is -1 when the filesystem sits on the whole disk.
struct Part {
    int num;
    std::string share, path, display, fs;
    int state;
};

// The defaults of -1 stay when the reader fails, because PartsOf returns before copying anything.
struct Parts {
    int rc = -1;
    std::string display;
    int state = -1, backup = -1, postfix = 0;
    std::string backupFS;
    std::vector<Part> parts;
};

Parts PartsOf(const char* dev, int usb, std::unique_ptr<EXT_DISK_PARTS_INFO>* keep = nullptr)
{
    auto info = std::make_unique<EXT_DISK_PARTS_INFO>();
    // As in UsbVol, the fill keeps unset fields from looking like empty strings or zeros.
    memset(info.get(), 0x5A, sizeof(*info));
    Parts p;
    // The last argument is 1 for USB disks; EsataDisk passes 0.
    p.rc = TENVVolumePartsInfoGetByDev(dev, info.get(), usb);
    if (p.rc != 0) {
        return p;
    }
    p.display = info->szDisplayName;
    p.state = info->state;
    p.backup = info->backup;
    p.postfix = info->postfixNum;
    p.backupFS = info->szBackupFSName;
    // Every listed entry must be mounted, and rgszShareName[i] must repeat part[i]'s share name;
    // unmounted partitions do not appear (see BackupDiskWithoutMountedPartitions).
    for (int i = 0; i < info->partCount; ++i) {
        const EXT_DISK_PART& e = info->part[i];
        EXPECT_EQ(info->rgszShareName[i], e.vol.szShareName);
        EXPECT_EQ(e.vol.mounted, 1);
        p.parts.push_back(
            {e.partNum, e.vol.szShareName, e.vol.szSharePath, e.vol.szDisplayName, e.vol.szFSName, e.vol.state});
    }
    // The raw record is handed back only when asked for, so tests can check sizes that Parts does
    // not copy.
    if (keep != nullptr) {
        *keep = std::move(info);
    }
    return p;
}

void ExpectParts(const Parts& got, const std::vector<Part>& want)
{
    // The sizes are asserted first, so the loop never indexes past the shorter vector.
    ASSERT_EQ(got.parts.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.parts[i].num, want[i].num);
        EXPECT_EQ(got.parts[i].share, want[i].share);
        EXPECT_EQ(got.parts[i].path, want[i].path);
        EXPECT_EQ(got.parts[i].display, want[i].display);
        EXPECT_EQ(got.parts[i].fs, want[i].fs);
        EXPECT_EQ(got.parts[i].state, want[i].state);
    }
}

TEST_F(ExtVolTest, PartitionsOfARealUsbDisk)
{
    ExternalDisk disk;
    // Partition 5 starts at 2048 + 16384 = 18432, right after partition 1, and both have real ext4
    // filesystems.
    ASSERT_TRUE(disk.Make(
        "sdq", kDiskSectors,
        {{.num = 1, .start = 2048, .sectors = kPartSectors, .mountPoint = "/volumeUSB1/usbshare1-1"},
         {.num = 5, .start = 2048 + kPartSectors, .sectors = kPartSectors, .mountPoint = "/volumeUSB1/usbshare1-5"}}));
    ExternalDisk::AnnounceUsb("sdq", 1, 2, "G-sdq", 1);
    // The device /dev/sdqa1 begins with "sdq" but belongs to another disk, and it must not be
    // listed.
    MountLine("/dev/sdqa1", "/volumeUSB9/usbshare9-1");  // another disk
    std::unique_ptr<EXT_DISK_PARTS_INFO> info;
    Parts p = PartsOf("sdq", 1, &info);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.display, "USB Disk 1");
    EXPECT_EQ(p.state, 0);
    EXPECT_EQ(p.backup, 0);
    EXPECT_EQ(p.postfix, 1);
    EXPECT_EQ(info->diskSizeMiB, 64u);
    ExpectParts(p, {{1, "usbshare1-1", "", "USB Disk 1 Partition 1", "ext4", 0},
                    {5, "usbshare1-5", "", "USB Disk 1 Partition 5", "ext4", 0}});
    EXPECT_GT(info->part[0].vol.sizeMiB, 0u);
    EXPECT_LE(info->part[0].vol.sizeMiB, 8u);

    // The share map names partition 5 by the folder's suffix.
    MapShare("G-sdq|5", "music", "/volumeUSB1/usbshare1-5");
    p = PartsOf("sdq", 1);
    ExpectParts(p, {{1, "usbshare1-1", "", "USB Disk 1 Partition 1", "ext4", 0},
                    {5, "music", "/volumeUSB1/usbshare1-5", "USB Disk 1 Partition 5", "ext4", 0}});
}

TEST_F(ExtVolTest, PartitionNamesAndStates)
{
    auto sdq = UsbDisk("sdq", 2);
    struct Case {
        const char* name;
        const char* cardReader;                       // the first line of /tmp/cardreader, or nullptr
        std::vector<std::vector<std::string>> lines;  // dev, dir, type, opts
        const char* display;
        std::vector<Part> want;
    } cases[] = {
        {"card reader",
         "/block/.hosts/host-sdq",
         {{"/dev/sdq2", "/volumeUSB2/usbshare2-2", "vfat", "rw"}},
         "SD Card 1",
         {{2, "sdshare1-2", "", "SD Card 1 Partition 2", "vfat", 0}}},
        {"card reader, whole card",
         "/block/.hosts/host-sdq",
         {{"/dev/sdq", "/volumeUSB2/usbshare", "vfat", "rw"}},
         "SD Card 1",
         {{-1, "sdshare1", "", "SD Card 1", "vfat", 0}}},
        {"whole disk: the number appended",
         nullptr,
         {{"/dev/sdq", "/volumeUSB2/usbshare", "fuseblk", "rw"}},
         "USB Disk 2",
         {{-1, "usbshare2", "", "USB Disk 2", "ntfs", 0}}},
        {"backup folder",
         nullptr,
         {{"/dev/sdq1", "/volumeUSB2/usbbackup", "ext4", "rw"}},
         "USB Disk 2",
         {{1, "usbbackup2", "", "USB Disk 2 Partition 1", "ext4", 0}}},
        {"other folder",
         nullptr,
         {{"/dev/sdq1", "/volumeUSB2/x", "ext4", "rw,corrupt"}},
         "USB Disk 2",
         {{1, "usbshare2", "/volumeUSB2/x/usbshare", "USB Disk 2 Partition 1", "ext4", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDouble::Clear();
        unlink(TENV_CARD_READER_FILE);
        if (c.cardReader != nullptr) {
            qvxtest::MdSim::Disk("sdq", kDiskSectors);
            // A card-reader line naming sdq's host turns the names into "SD Card" and the share
            // prefix into "sdshare".
            WriteFile(TENV_CARD_READER_FILE, std::string(c.cardReader) + "\n");
        }
        for (const auto& l : c.lines) {
            MountLine(l[0], l[1], l[2], l[3]);
        }
        Parts p = PartsOf("sdq", 1);
        ASSERT_EQ(p.rc, 0);
        EXPECT_EQ(p.display, c.display);
        ExpectParts(p, c.want);
    }

    // statfs fails: no size, state 2.
    KDouble::Clear();
    MountLine("/dev/sdq1", "/volumeUSB2/usbshare2-1");
    // In the partition listing, a failed statfs gives the partition state 2 and a size of 0.
    KDouble::AddRule("fail call=statfs path=/volumeUSB2/usbshare2-1 errno=EIO");
    std::unique_ptr<EXT_DISK_PARTS_INFO> info;
    Parts p = PartsOf("sdq", 1, &info);
    ExpectParts(p, {{1, "usbshare2-1", "", "USB Disk 2 Partition 1", "ext4", 2}});
    EXPECT_EQ(info->part[0].vol.sizeMiB, 0u);

    // A disk without a number: the bare text, state 2.
    WriteFile("/dev/sdx", "");
    // With no number, the display keeps the trailing space, postfixNum is -1 and the list is
    // empty.
    p = PartsOf("sdx", 1);
    EXPECT_EQ(p.display, "USB Disk ");
    EXPECT_EQ(p.state, 2);
    EXPECT_EQ(p.postfix, -1);
    EXPECT_TRUE(p.parts.empty());
}

// Cloned sticks share a serial number, so a GUID: a share map entry names
// the stick whose mount point holds its path, never the other one. A lone
// stick keeps the name it was given.
TEST_F(ExtVolTest, ShareMapEntryCountsOnlyOnItsOwnVolume)
{
    // Both sticks are announced with the same GUID "G1" and the same number 1, but they are
    // mounted under different volumeUSB folders.
    ExternalDisk sdq, sdr;
    ASSERT_TRUE(sdq.Make("sdq", kDiskSectors, {}));
    ASSERT_TRUE(sdr.Make("sdr", kDiskSectors, {}));
    ExternalDisk::AnnounceUsb("sdq", 1, 2, "G1", 1);
    ExternalDisk::AnnounceUsb("sdr", 1, 3, "G1", 1);
    MountLine("/dev/sdq", "/volumeUSB1/usbshare");
    MountLine("/dev/sdr", "/volumeUSB2/usbshare");
    struct Row {
        const char* mapPath;
        bool sdqNamed, sdrNamed;
    } rows[] = {
        {"/volumeUSB1/usbshare", true, false},
        {"/volumeUSB2/usbshare", false, true},
        {"/volumeUSB2/usbshare/photos", false, true},
        {"/volumeUSB2/usbsharex", false, false},
        {"/volumeUSB2/usbshare/../../volumeUSB1/usbshare", false, false},
    };
    // A map path counts only if it is the mount point or lies below it. "usbsharex" merely shares
    // a prefix, and the ".." path is compared as written, so neither names any stick.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mapPath);
        unlink(TENV_SHARE_MAP);
        MapShare("G1|", "photos", r.mapPath);
        for (const char* dev : {"sdq", "sdr"}) {
            SCOPED_TRACE(dev);
            const bool named = dev[2] == 'q' ? r.sdqNamed : r.sdrNamed;
            const std::string mount = dev[2] == 'q' ? "/volumeUSB1/usbshare" : "/volumeUSB2/usbshare";
            const Vol v = UsbVol(dev);
            EXPECT_EQ(v.share, named ? "photos" : dev[2] == 'q' ? "usbshare1" : "usbshare2");
            EXPECT_EQ(v.path, named ? r.mapPath : mount);
            const Parts p = PartsOf(dev, 1);
            ASSERT_EQ(p.parts.size(), 1u);
            EXPECT_EQ(p.parts[0].share, named ? "photos" : "usbshare1");
            EXPECT_EQ(p.parts[0].path, named ? r.mapPath : "");
        }
    }
}

TEST_F(ExtVolTest, BackupDiskWithoutMountedPartitions)
{
    ExternalDisk disk;
    // One partition of type 0x07, starting at 16065, with no ext4 filesystem made on it.
    ASSERT_TRUE(disk.Make("sdq", 40000, {{.num = 1, .start = 16065, .sectors = 16384, .type = 0x07, .ext4 = false}}));
    // The marker sits in the sector just before the partition, at byte 16064 × 512. With it, the
    // unmounted disk is reported as a backup disk whose backup filesystem is NTFS.
    ASSERT_TRUE(disk.PutBytes(16064 * 512, std::string("U6S5B4B3K2P1M0G") + '\0'));
    ExternalDisk::AnnounceUsb("sdq", 1, 2, "G-sdq", 1);
    Parts p = PartsOf("sdq", 1);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.backup, 1);
    EXPECT_EQ(p.backupFS, "ntfs");
    EXPECT_TRUE(p.parts.empty());

    // Mounted at a folder of no known name: the backup share below it.
    MountLine("/dev/sdq1", "/volumeUSB1/x");
    p = PartsOf("sdq", 1);
    EXPECT_EQ(p.backup, 1);
    EXPECT_EQ(p.backupFS, "");
    ExpectParts(p, {{1, "usbbackup", "/volumeUSB1/x/usbbackup", "USB Disk 1 Partition 1", "ext4", 0}});
    EXPECT_EQ(UsbVol("sdq").share, "usbbackup");
    EXPECT_EQ(UsbVol("sdq").path, "/volumeUSB1/x/usbbackup");
}

TEST_F(ExtVolTest, EsataDisk)
{
    ExternalDisk disk;
    ASSERT_TRUE(
        disk.Make("sde", kDiskSectors,
                  {{.num = 1, .start = 2048, .sectors = kPartSectors, .mountPoint = "/volumeSATA1/satashare"}}));
    ExternalDisk::AnnounceSata("sde", "G-sde", 1);
    // The share configuration maps the mount point to a share named "esata", which the
    // single-volume reader picks up.
    ShareConf(
        "[data]\n\tpath=/volume1/data\n\tguest ok=yes\n\twriteable=yes\n"
        "[esata]\n\tpath=/volumeSATA1/satashare\n\tguest ok=yes\n\twriteable=yes\n");
    EXT_VOL_INFO v{};
    // The share name comes from the configuration section whose path equals the mount point, not
    // from the folder name.
    ASSERT_EQ(TENVSATAGetVolInfo("sde", &v), 0);
    ExpectVol({0, v.szShareName, v.szSharePath, v.szFSName, v.szDisplayName, v.szMountPoint, v.state},
              {0, "esata", "/volumeSATA1/satashare", "ext4", "External SATA Disk", "/volumeSATA1/satashare", 0});
    EXPECT_GT(v.sizeMiB, 0u);

    // 0 selects the eSATA naming; the partition reader gives "satashare" from the folder and
    // appends the disk number to the display name.
    Parts p = PartsOf("sde", 0);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.display, "External SATA Disk1");
    ExpectParts(p, {{1, "satashare", "", "External SATA Disk1 Partition 1", "ext4", 0}});

    // Nothing mounted: the empty record.
    WriteFile("/dev/sdx", "");
    // With nothing mounted, the call still succeeds but returns an empty mount point and the
    // unreadable state.
    ASSERT_EQ(TENVSATAGetVolInfo("sdx", &v), 0);
    EXPECT_STREQ(v.szMountPoint, "");
    EXPECT_STREQ(v.szDisplayName, "External SATA Disk");
    EXPECT_EQ(v.state, EXT_VOL_UNREADABLE);
}

}  // namespace
