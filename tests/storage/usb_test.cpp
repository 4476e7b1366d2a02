// USB and eSATA devices: the hot-plug tables, the kernel's USB device list,
// vendor names, disk numbers by GUID, the card reader, disk sizes and the
// USB backup disk.
//
// Disks that are read are real loop devices (tests/storage/support/
// external_disk.h); the device list comes from the kernel double.
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "stand_in.h"
#include "core/err.h"
#include "external_disk.h"
#include "md.h"
#include "storage/fs.h"
#include "storage/disk.h"
#include "storage/err.h"
#include "storage/usb.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::ExternalDisk;
using qvxtest::ExtPart;

class UsbTest : public ApplianceTest {};

// rc and err come from the counting call, need is the byte count it reported, and names are read
// back from the filling call.
struct Listing {
    int rc;
    int err;
    int need;
    std::vector<std::string> names;
};

// The listing of a mask: counted without a buffer, then listed into a block
// of exactly the size asked for (so ASan sees a write past it).
Listing List(int mask)
{
    Listing l{};
    // Cleared so that err reflects only this call.
    TLIBCErrSetCode(0);
    l.rc = TENVUSBDevEnum(mask, nullptr, 0, &l.need);
    l.err = TLIBCErrGet();
    // On 0 devices or on error there is no block to fill, and names stays empty.
    if (l.rc <= 0) {
        return l;
    }
    std::vector<char> block(static_cast<size_t>(l.need));
    int need2 = 0;
    const int listed = TENVUSBDevEnum(mask, block.data(), l.need, &need2);
    EXPECT_EQ(listed, l.rc);
    EXPECT_EQ(need2, l.need);
    // The block begins with a table of listed pointers, and the names they point to lie in the
    // same block after that table.
    char** slots = reinterpret_cast<char**>(block.data());
    for (int i = 0; i < listed; ++i) {
        EXPECT_GE(slots[i], block.data() + listed * sizeof(char*)) << "a name overlaps the pointer table";
        l.names.emplace_back(slots[i]);
    }
    return l;
}

TEST_F(UsbTest, ListingCountsThenFillsTheBuffer)
{
    // Only "x" matches no mask. sdz has no /dev node and is left out of the disks, while lp0 and
    // ip0 are listed without a node.
    WriteFile("/tmp/usbtab",
              "sdq=/proc/bus/usb/001/002\n"
              "x=/proc/bus/usb/001/009\n"
              "sdz=/proc/bus/usb/001/003\n"  // its node is gone
              "lp0=/proc/bus/usb/001/004\n"
              "ip0=/proc/bus/usb/001/005\n"
              "usbhd=/proc/bus/usb/001/006\n"
              "sdr=/proc/bus/usb/002/002\n");
    WriteFile("/tmp/satatab", "sde=/sys/devices/platform/sata/host4\n");
    for (const char* node : {"/dev/sdq", "/dev/sdr", "/dev/usbhd", "/dev/sde"}) {
        WriteFile(node, "");
    }
    const int ptr = sizeof(char*);
    struct Case {
        int mask;
        int rc;
        std::vector<std::string> names;
    } cases[] = {
        {USB_DEV_DISK, 3, {"sdq", "usbhd", "sdr"}},
        {USB_DEV_PRINTER, 1, {"lp0"}},
        {USB_DEV_IP, 1, {"ip0"}},
        {USB_DEV_DISK | USB_DEV_PRINTER | USB_DEV_IP, 5, {"sdq", "lp0", "ip0", "usbhd", "sdr"}},
        {USB_DEV_SATA, 1, {"sde"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        Listing l = List(c.mask);
        EXPECT_EQ(l.rc, c.rc);
        EXPECT_EQ(l.names, c.names);
        int need = 0;
        for (const std::string& n : c.names) {
            // Each name costs its length, a NUL and one pointer slot. With 8-byte pointers the
            // disks give (3+1+8) + (5+1+8) + (3+1+8) = 38 for sdq, usbhd and sdr.
            need += static_cast<int>(n.size()) + 1 + ptr;
        }
        EXPECT_EQ(l.need, need);
    }

    // One byte short: nothing is written past the block.
    Listing all = List(USB_DEV_DISK);
    // A block of need - 1 bytes must be refused whole. A partial write would land past the vector,
    // where ASan would catch it.
    std::vector<char> small(static_cast<size_t>(all.need - 1));
    int need = 0;
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVUSBDevEnum(USB_DEV_DISK, small.data(), static_cast<int>(small.size()), &need), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BUF_TOO_SMALL);

    // A mask of 1 is refused with BAD_PARAM before anything is counted.
    EXPECT_EQ(List(1).rc, -1);
    EXPECT_EQ(List(1).err, TLIBC_ERR_BAD_PARAM);
    // A zero length with a non-null buffer is also refused.
    EXPECT_EQ(TENVUSBDevEnum(USB_DEV_DISK, small.data(), 0, &need), -1);
    // One line in satatab gives one eSATA device.
    EXPECT_EQ(TENVSATADevEnum(), 1);
}

TEST_F(UsbTest, NoTablesNoDevices)
{
    Listing l = List(USB_DEV_DISK);
    EXPECT_EQ(l.rc, 0);
    EXPECT_EQ(l.need, 0);
    EXPECT_EQ(TENVSATADevEnum(), 0);
    // A satatab with only "x=1" and an empty line still counts no devices.
    WriteFile("/tmp/satatab", "x=1\n\n");
    EXPECT_EQ(TENVSATADevEnum(), 0);
}

// Vendors start a line and their products follow, indented by a tab. 04E8 is written in upper case
// but is found for 0x4e8 below.
constexpr char kUsbMap[] =
    "# vendors\n"
    "0781  SanDisk Corp.\n"
    "\t5566  Cruzer Micro\n"
    "\t5567  Cruzer Blade (map)\n"
    "1d6b  Linux Foundation\n"
    "\t0002  2.0 root hub\n"
    "04E8  Samsung\n";

TEST_F(UsbTest, DetailsFromTheKernelsDeviceList)
{
    WriteFile(TENV_USB_MAP, kUsbMap);
    WriteFile("/tmp/usbtab",
              "sdq=/proc/bus/usb/001/002\n"
              "lp0=/proc/bus/usb/001/001\n"
              "sdr=/proc/bus/usb/002/005\n"
              "sds=/proc/bus/usb/003/004\n"
              "sdt=bad\n");
    ExternalDisk::SetUsbDevices(
        ExternalDisk::UsbDeviceBlock(1, 1, "1d6b", "0002", "Linux 2.6 ehci_hcd", "EHCI Host Controller", "0000:00") +
        ExternalDisk::UsbDeviceBlock(1, 2) +
        ExternalDisk::UsbDeviceBlock(2, 5, "04e8", "1234", "Samsung Electronics", "Portable SSD", "") +
        // The list ends with this device's lines, without an interface line.
        "T:  Bus=03 Lev=02 Prnt=02 Port=03 Cnt=01 Dev#=  4 Spd=12   MxCh= 0\n"
        "P:  Vendor=abcd ProdID=0001 Rev= 1.00\n"
        "S:  Product=Card Reader\n");
    struct Case {
        const char* dev;
        int kind, bus, num, speed, cls, sub, vendor;
        const char* manufacturer;
        const char* product;
        const char* id;
    } cases[] = {
        // The map's names win over the device's own.
        {"sdq", USB_DEV_DISK, 1, 2, 480, 8, 6, 0x781, "SanDisk Corp.", "Cruzer Blade (map)", "0781:5567:4C530001"},
        // Root hubs keep what they report.
        {"lp0", USB_DEV_PRINTER, 1, 1, 480, 8, 6, 0x1d6b, "Linux 2.6 ehci_hcd", "EHCI Host Controller",
         "1d6b:0002:0000:00"},
        // A known vendor without the product: only the vendor's name; no serial, no id.
        {"sdr", USB_DEV_DISK, 2, 5, 480, 8, 6, 0x4e8, "Samsung", "Portable SSD", ""},
        {"sds", USB_DEV_DISK, 3, 4, 12, 0, 0, 0xabcd, "", "Card Reader", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dev);
        USB_DEV_INFO d;
        // The fill marks every field, so a field the call leaves unset cannot pass by chance as
        // zero or as an empty string.
        memset(&d, 0xA5, sizeof(d));
        ASSERT_EQ(TENVUSBDevGetInfo(c.dev, &d), 0);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.busNum, c.bus);
        EXPECT_EQ(d.devNum, c.num);
        EXPECT_EQ(d.speed, c.speed);
        EXPECT_EQ(d.devClass, c.cls);
        EXPECT_EQ(d.subClass, c.sub);
        EXPECT_EQ(d.vendorId, c.vendor);
        EXPECT_STREQ(d.szManufacturer, c.manufacturer);
        EXPECT_STREQ(d.szProduct, c.product);
        EXPECT_STREQ(d.szId, c.id);
    }
    USB_DEV_INFO d{};
    ASSERT_EQ(TENVUSBDevGetInfo("sdq", &d), 0);
    // Level, port, interface count, product id, driver and serial come from the same device block
    // as the fields above.
    EXPECT_EQ(d.level, 1);
    EXPECT_EQ(d.port, 2);
    EXPECT_EQ(d.ifCount, 1);
    EXPECT_EQ(d.productId, 0x5567);
    EXPECT_STREQ(d.szDriver, "usb-storage");
    EXPECT_STREQ(d.szSerial, "4C530001");

    // Not in the table, a value without bus and device, not in the list.
    for (const char* dev : {"sdx", "sdt"}) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVUSBDevGetInfo(dev, &d), -1) << dev;
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM) << dev;
    }
    WriteFile("/tmp/usbtab", "sdq=/proc/bus/usb/009/009\n");
    // Bus 9, device 9 is in the table but has no block in the device list.
    EXPECT_EQ(TENVUSBDevGetInfo("sdq", &d), -1);
    ExternalDisk::SetUsbDevices("");
    // With the kernel double's list file removed, reading the list fails with TLIBC_ERR_OPEN
    // instead of BAD_PARAM.
    unlink("/var/lib/qvx-kdouble/usb_devices");
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVUSBDevGetInfo("sdq", &d), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
    // The value "bad" of sdt is logged when bus and device cannot be taken from it.
    EXPECT_TRUE(SyslogText().find("get devnum & busnum for [sdt]") != std::string::npos);
}

TEST_F(UsbTest, VendorAndProductNames)
{
    WriteFile(TENV_USB_MAP, kUsbMap);
    struct Case {
        long vendor, product;
        int rc;
        const char* manufacturer;
        const char* productName;
    } cases[] = {
        {0x781, 0x5566, 0, "SanDisk Corp.", "Cruzer Micro"},
        {0x781, 0x9999, 0, "SanDisk Corp.", "-"},
        {0x4e8, 0x1, 0, "Samsung", "-"},  // the file's last vendor
        {0x1d6b, 0x2, 0, "-", "-"},       // root hubs: nothing looked up
        {0x1234, 0x1, -1, "-", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vendor);
        // Both buffers are preset to "-", so a case that expects "-" proves the call wrote
        // nothing.
        char m[32] = "-";
        char p[32] = "-";
        EXPECT_EQ(TENVUSBDevLookup(c.vendor, m, sizeof(m), c.product, p, sizeof(p)), c.rc);
        EXPECT_STREQ(m, c.manufacturer);
        EXPECT_STREQ(p, c.productName);
    }
}

TEST_F(UsbTest, DiskNumbersByGuid)
{
    // A number comes in two steps: the device's GUID from usbguidtab or esataguidtab, then the
    // number paired with that GUID in the port's map.
    WriteFile("/tmp/usbguidtab", "sdq=GUID-Q\nsdr=GUID-R\n");
    WriteFile("/tmp/esataguidtab", "sde=GUID-E\n");
    WriteFile("/usr/tenv/etc/usbno_guid.map", "1=GUID-X\n3=GUID-Q\n");
    WriteFile("/usr/tenv/etc/esatano_guid.map", "2=GUID-E\n");
    struct Case {
        const char* dev;
        int port;
        int rc, num, err;
    } cases[] = {
        {"sdq", DISK_PORT_USB, 0, 3, 0},
        {"sde", DISK_PORT_ESATA, 0, 2, 0},
        {"sdr", DISK_PORT_USB, -1, -1, 0},                    // GUID in no pair
        {"sds", DISK_PORT_USB, -1, -1, TLIBC_ERR_NOT_FOUND},  // no GUID
        {"sdq", DISK_PORT_INTERNAL, -1, -1, TLIBC_ERR_BAD_PARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dev) + " " + std::to_string(c.port));
        // Preset to 99, so the -1 expected on failure shows the call wrote it.
        int num = 99;
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVDiskDevGetPostfixNumber(c.dev, &num, c.port), c.rc);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(TLIBCErrGet(), c.err);
    }
    int num = 0;
    // The same map can be read straight from a GUID, without going through a device.
    EXPECT_EQ(TENVDiskGuidGetPostfixNumber("GUID-X", &num, DISK_PORT_USB), 0);
    EXPECT_EQ(num, 1);
}

TEST_F(UsbTest, CardReaderByItsSysfsPath)
{
    // Both names must be disks; sdx is not one and never counts as a card reader.
    qvxtest::MdSim::Disk("sdq", 2048);
    qvxtest::MdSim::Disk("sdr", 2048);
    struct Case {
        const char* file;  // nullptr: no file
        int sdq, sdr, sdx;
    } cases[] = {
        {"/block/.hosts/host-sdq\n", 1, 0, 0},   {"/block/.hosts/host-sdr", 0, 1, 0},
        {"\n/block/.hosts/host-sdq\n", 0, 0, 0},  // an empty first line names no disk
        {"/block/.hosts/host-sdqx\n", 0, 0, 0},  {nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file != nullptr ? c.file : "(none)");
        unlink(TENV_CARD_READER_FILE);
        if (c.file != nullptr) {
            WriteFile(TENV_CARD_READER_FILE, c.file);
        }
        EXPECT_EQ(USBICardReaderIs("sdq"), c.sdq);
        EXPECT_EQ(USBICardReaderIs("sdr"), c.sdr);
        EXPECT_EQ(USBICardReaderIs("sdx"), c.sdx);
    }
}

// The hot-plug tables and the progress files lie in /tmp, where anyone may
// put something at their names first: a FIFO (whose open would wait for
// ever), a link to a file of root's, a file of their own or one of root's
// that others may write. Each reader takes nothing from such a name, at once,
// and only root's own file counts.
TEST_F(UsbTest, FilesInTmpAreTakenOnlyAsRootsOwn)
{
    // dd blocks on the FIFO at /dev/sdc, so its pid stays live and names the progress file below.
    auto dd = qvxtest::DdCopy({"if=/dev/sdc", "of=/dev/null"});
    const std::string ddFile = "/tmp/tenvdd.sdc." + std::to_string(dd->pid());
    struct Reader {
        const char* name;
        std::string file;
        const char* text;
        std::function<int()> call;  // its answer
        int taken;                  // the answer with root's own file
        int none;                   // the answer without a file of its own
    };
    const Reader readers[] = {
        {"mkfs progress", "/tmp/mkfs.progress.md2", "1/2\n",
         [] {
             uint64_t done = 0, total = 0;
             return TENVFSMkfsStatusGet("/dev/md2", &done, &total);
         },
         0, -1},
        {"disk copy progress", ddFile, "1048576/4194304\n",
         [] {
             uint64_t copied = 7, total = 7;
             // copied comes back as 1 from 1048576 bytes, so it is in units of 1 MiB. With no
             // usable file the call still returns 0 and leaves copied at its preset 7.
             return TENVDiskDdStatusGet("/dev/sdc", &copied, &total) == 0 ? static_cast<int>(copied) : -1;
         },
         1, 7},
        {"USB listing", TENV_USB_TAB, "lp0=/proc/bus/usb/001/004\n",
         [] {
             int need = 0;
             return TENVUSBDevEnum(USB_DEV_PRINTER, nullptr, 0, &need);
         },
         1, 0},
        {"USB numbers", TENV_USB_TAB, "lp0=/proc/bus/usb/001/004\n",
         [] {
             int bus = 0, dev = 0;
             // bus * 10 + dev turns 001/004 into 14.
             return TENVUSBIGetNumByName("lp0", &bus, &dev) == 0 ? bus * 10 + dev : -1;
         },
         14, -1},
        {"eSATA listing", TENV_SATA_TAB, "sde=/sys/devices/platform/sata/host4\n", [] { return TENVSATADevEnum(); }, 1,
         0},
        {"card reader", TENV_CARD_READER_FILE, "/block/.hosts/host-sdq\n", [] { return USBICardReaderIs("sdq"); }, 1,
         0},
        {"disk number", TENV_USB_GUID_TAB, "sdq=GUID-Q\n",
         [] {
             int num = -1;
             return TENVDiskDevGetPostfixNumber("sdq", &num, DISK_PORT_USB) == 0 ? num : -1;
         },
         3, -1},
    };
    // The target of the planted link: a root-owned file of mode 0600, kept out of /tmp.
    const char kRootsOnly[] = "/etc/qvx-roots-only";
    struct Plant {
        const char* name;
        std::function<bool(const std::string& file, const std::string& text)> make;
        bool taken;
    } plants[] = {
        {"root's own file", [](const std::string& f, const std::string& t) { return WriteFile(f, t); }, true},
        {"a FIFO", [](const std::string& f, const std::string&) { return mkfifo(f.c_str(), 0666) == 0; }, false},
        {"a link to a file of root's",
         [&](const std::string& f, const std::string& t) {
             return WriteFile(kRootsOnly, t, 0600) && symlink(kRootsOnly, f.c_str()) == 0;
         },
         false},
        {"another user's file",
         [](const std::string& f, const std::string& t) {
             return WriteFile(f, t) && chown(f.c_str(), 1000, 1000) == 0;
         },
         false},
        {"root's file that others may write",
         [](const std::string& f, const std::string& t) { return WriteFile(f, t, 0666); }, false},
    };
    for (const Reader& r : readers) {
        for (const Plant& p : plants) {
            SCOPED_TRACE(std::string(r.name) + ", " + p.name);
            // Whatever the previous round planted, such as a FIFO or a link, is removed first, so
            // that each plant starts from an empty name.
            unlink(r.file.c_str());
            unlink(kRootsOnly);
            // The disk sdq and its number pair are made again each round, because the card
            // reader's and the disk number's answers with a taken file depend on them.
            qvxtest::MdSim::Disk("sdq", 2048);
            WriteFile("/usr/tenv/etc/usbno_guid.map", "3=GUID-Q\n");
            ASSERT_TRUE(p.make(r.file, r.text));
            const int want = p.taken ? r.taken : r.none;
            // In a child of its own, which a wait for ever ends.
            EXPECT_EQ(InChild([&] {
                          // A reader that hangs opening a FIFO is ended by SIGALRM after 10
                          // seconds, so the child fails instead of stalling the whole test.
                          alarm(10);
                          const int got = r.call();
                          EXPECT_EQ(got, want);
                          return got == want ? 0 : 1;
                      }),
                      0);
        }
    }
}

TEST_F(UsbTest, DiskSizeInMiB)
{
    ExternalDisk disk;
    // 24 * 2048 sectors make 24 MiB. The extra 100 sectors are less than one MiB and are dropped,
    // giving 24.
    ASSERT_TRUE(disk.Make("sdq", 24 * 2048 + 100, {}));
    WriteFile("/dev/sdz", "not a disk");
    uint64_t mib = 0;
    EXPECT_EQ(TENVDiskUSBGetInfo("sdq", &mib), 0);
    EXPECT_EQ(mib, 24u);
    for (const char* dev : {"sdz", "sdx"}) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVDiskUSBGetInfo(dev, &mib), -1);
        // A regular file at /dev/sdz and a missing /dev/sdx both fail as disk I/O errors.
        EXPECT_EQ(TLIBCErrGet(), TENV_ERR_DISK_IO);
    }
    EXPECT_EQ(TENVDiskUSBGetInfo(nullptr, &mib), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(UsbTest, BackupDiskByTableAndMarker)
{
    // The marker goes into sector 16064, the one just before a partition starting at kStart. With
    // the partition at 2048 that sector lies inside the partition, and the disk is refused.
    constexpr uint32_t kStart = 16065;
    const std::string marker = std::string("U6S5B4B3K2P1M0G") + '\0';
    struct Case {
        const char* name;
        unsigned char type;
        uint32_t start;
        bool ext4;
        bool marker;
        const char* defaultfs;  // nullptr: none set
        int rc;
        int fsType;
    } cases[] = {
        {"ntfs", 0x07, kStart, false, true, nullptr, 0, FS_TYPE_NTFS},
        {"fat32", 0x0B, kStart, false, true, nullptr, 0, FS_TYPE_VFAT},
        {"ext4 partition", 0x83, kStart, true, true, nullptr, 0, FS_TYPE_EXT4},
        {"unknown file system: the default", 0x83, kStart, false, true, "ext3", 0, FS_TYPE_EXT3},
        {"unknown file system: reiserfs when none is set", 0x83, kStart, false, true, nullptr, 0, FS_TYPE_REISERFS},
        {"a default the backup cannot use", 0x83, kStart, false, true, "vfat", 0, -1},
        {"first partition at 2048", 0x83, 2048, true, true, nullptr, -1, -99},
        {"no marker: the type is told all the same", 0x83, kStart, true, false, nullptr, -1, FS_TYPE_EXT4},
        {"another type", 0x05, kStart, false, true, nullptr, -1, -99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh appliance, so an appended defaultfs line does not carry
        // over into the next case and sdq can be made again.
        ResetAppliance();
        if (c.defaultfs != nullptr) {
            ExternalDisk::AppendLine("/etc.defaults/tenvinfo.conf", std::string("defaultfs=\"") + c.defaultfs + "\"");
        }
        ExternalDisk disk;
        ASSERT_TRUE(
            disk.Make("sdq", 40000, {{.num = 1, .start = c.start, .sectors = 16384, .type = c.type, .ext4 = c.ext4}}));
        if (c.marker) {
            ASSERT_TRUE(disk.PutBytes(16064 * 512, marker));
        }
        unsigned char sector[512];
        int fsType = -99;
        EXPECT_EQ(TENVUSBBkpIsDevBkpDisk("sdq", sector, &fsType), c.rc);
        EXPECT_EQ(fsType, c.fsType);
    }

    // A disk without a DOS signature, and one that cannot be read.
    ExternalDisk plain;
    ASSERT_TRUE(plain.Make("sdr", 40000, {}));
    // Zeroing bytes 510 and 511 of sector 0 removes the DOS signature while keeping the rest of
    // the disk.
    ASSERT_TRUE(plain.PutBytes(510, std::string(2, '\0')));
    unsigned char sector[512];
    int fsType = -99;
    EXPECT_EQ(TENVUSBBkpIsDevBkpDisk("sdr", sector, &fsType), -1);
    EXPECT_EQ(TENVUSBBkpIsDevBkpDisk("sdx", sector, &fsType), -1);
    // A null fsType pointer is refused, even on a disk that could otherwise be read.
    EXPECT_EQ(TENVUSBBkpIsDevBkpDisk("sdr", sector, nullptr), -1);
    EXPECT_TRUE(SyslogText().find("TENVReadOneSectorFromDev failed. szDevPath=[sdx]") != std::string::npos);
}

}  // namespace
