// Disks: port types from the defaults' bitmaps (kept per process, so checked
// in fresh children), expansion-unit disk lists, disks of one port type,
// disk indexes, partition names, system devices, sizes and sector reads on
// real loop devices.
#include <cerrno>
#include <cstring>
#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/info/info_internal.h"
#include "../../storage/disk/port_bitmaps.h"
#include "appliance.h"
#include "core/err.h"
#include "kdouble.h"
#include "loopdev.h"
#include "qvx/raii.h"
#include "storage/disk.h"
#include "storage/disk_info.h"
#include "storage/err.h"
#include "storage/fs.h"
#include "storage/raid.h"
#include "storage/space.h"
#include "storage/usb.h"

namespace {

using qvxtest::ApplianceTest;

// True when part occurs anywhere in text; the tests use it to find one message in the whole syslog
// text rather than compare the full log.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Adds helpers that write what the port and unit readers look at: the defaults file, the
// expansion-unit state folders and a private /sys/block.
class DiskTest : public ApplianceTest {
protected:
    // fn in a child that asks the model afresh: a process keeps the port
    // bitmaps and the RAID support it read first, and each case sets its own.
    static int Fresh(const std::function<int()>& fn)
    {
        // The child drops the cached port bitmaps and support answers before running fn, so fn
        // sees the files the parent wrote just before. Because it runs in a child, whatever fn
        // caches ends with that child and cannot leak into the parent or later tests. Its return
        // value becomes the child's answer, which callers compare with 0 or an expected port type.
        return InChild([&fn] {
            qvx::storage::ForgetPortBitmaps();
            qvx::info::ForgetSupportAnswers();
            return fn();
        });
    }
    // The port bitmaps of the defaults file; a key given as "" is left out.
    static void Ports(const std::string& usb, const std::string& esata, const std::string& internal,
                      const std::string& cache)
    {
        // The unique line is always written. Each bitmap key is written only when its value is
        // non-empty, so Ports("", kEsata, kInternal, "") yields a file with no usbportcfg key at
        // all.
        std::string text = "unique=\"tenv_88f6282_nas412\"\n";
        const std::pair<const char*, const std::string*> keys[] = {
            {"usbportcfg", &usb}, {"esataportcfg", &esata}, {"internalportcfg", &internal}, {"cacheportcfg", &cache}};
        for (const auto& [key, value] : keys) {
            if (!value->empty()) {
                text += std::string(key) + "=\"" + *value + "\"\n";
            }
        }
        // Each call rewrites the whole file, so keys from an earlier call are gone afterwards.
        WriteFile("/etc.defaults/tenvinfo.conf", text);
    }

    // The port multipliers the kernel shows under /sys/class/scsi_host (the
    // sim's expansion-unit file system mirrors its state folder): host entry
    // -> its device list.
    static void ScsiHosts(const std::map<std::string, std::string>& hosts)
    {
        // Each host gets its own folder whose info file has fixed ids and varies only in
        // tenv_device_list.
        for (const auto& [host, list] : hosts) {
            WriteFile("/.qvx-sim/state/ebox/" + host + "/tenv_pm_info",
                      "vendorid=\"0x1095\"\ndeviceid=\"0x3726\"\nEMID=\"0\"\nUnique=\"DX510\"\n"
                      "tenv_device_list=\"" +
                          list + "\"\n");
        }
    }

    // The block devices the kernel lists.
    static void SysBlock(const std::vector<std::string>& names)
    {
        // A tmpfs over /sys/block hides the real devices, so the listed names, each an empty
        // directory, are all the port enumeration can find.
        ASSERT_EQ(mount("qvx-sysblock", "/sys/block", "tmpfs", 0, nullptr), 0) << strerror(errno);
        for (const std::string& n : names) {
            ASSERT_EQ(mkdir(("/sys/block/" + n).c_str(), 0755), 0);
        }
    }
};

// sda-sdd internal, sde eSATA, sdg cache, sdq and sdr USB.
const char kUsb[] = "0x30000";
// The bitmaps are hexadecimal masks with bit 0 for sda. Worked through: 0x30000 sets bits 16 and
// 17 (sdq, sdr), 0x10 sets bit 4 (sde), 0xf sets bits 0 to 3 (sda to sdd), and 0x40 sets bit 6
// (sdg).
const char kEsata[] = "10";
const char kInternal[] = "f";
const char kCache[] = "40";

// A partition number or a /dev/ prefix leaves the answer as it is (sdc3, sdc and /dev/sdc all give
// 1). sde, on an eSATA port and listed by host3, gives 3. sdf is listed by the unit but set in no
// bitmap, and gives 8 like sdz and the bare "sd". A null path gives 0 and is logged.
TEST_F(DiskTest, PortTypeByBitmapsAndUnits)
{
    Ports(kUsb, kEsata, kInternal, kCache);
    ScsiHosts({{"host3", "/dev/sde,/dev/sdf"}});
    const std::pair<const char*, int> cases[] = {
        {"/dev/sdc3", 1}, {"sdc", 1},      {"/dev/sdc", 1}, {"sde", 3},      {"/dev/sde2", 3}, {"sdf", 8},
        {"sdq1", 4},      {"/dev/sdr", 4}, {"sdg", 7},      {"sdz", 8},      {"sdaa", 1},      {"tenvboot2", 5},
        {"isda", 6},      {"hda", 0},      {"sd", 8},       {"/dev/md0", 0},
    };
    // All cases share one child because the bitmaps are read once per process and every case here
    // uses the same file.
    EXPECT_EQ(Fresh([&] {
                  for (const auto& [path, type] : cases) {
                      EXPECT_EQ(TENVExternalDiskPortCheck(path), type) << path;
                  }
                  EXPECT_EQ(TENVExternalDiskPortCheck(nullptr), 0);
                  return 0;
              }),
              0);
    // The child's log line is visible to the parent through the shared syslog text.
    EXPECT_TRUE(Contains(SyslogText(), "device path should not be NULL"));
}

// Unit lists are matched by whole device name, so "/dev/sdea" does not list sde. With no unit
// holding it, sde keeps index 5 (a=1 … e=5) and the eSATA container, and its port type is 2 rather
// than the 3 of a listed disk.
TEST_F(DiskTest, PortTypeOfAnESataDiskNoUnitLists)
{
    Ports(kUsb, kEsata, kInternal, kCache);
    // A unit that lists a longer name only: sde is not among its disks.
    ScsiHosts({{"host3", "/dev/sdea,/dev/sdf"}});
    // The child's return value carries the port type out; the expectation is 2.
    EXPECT_EQ(Fresh([] {
                  DISK_PATH_INFO info;
                  EXPECT_EQ(TENVDiskPathParse("sde3", &info), 0);
                  EXPECT_EQ(info.diskIndex, 5);
                  EXPECT_EQ(info.containerType, DISK_CONTAINER_ESATA);
                  return TENVExternalDiskPortCheck("/dev/sde1");
              }),
              2);
}

TEST_F(DiskTest, PortBitmapsAreKeptForTheProcess)
{
    Ports(kUsb, "", kInternal, "");
    EXPECT_EQ(Fresh([] {
                  // 0x30000 sets sdq's bit 16, so it is USB (4).
                  EXPECT_EQ(TENVExternalDiskPortCheck("sdq"), 4);
                  // The file now marks only sda as USB, but this process already holds its first
                  // reading.
                  Ports("1", "", "", "");
                  EXPECT_EQ(TENVExternalDiskPortCheck("sdq"), 4);  // still the first reading
                  EXPECT_EQ(TENVExternalDiskPortCheck("sda"), 1);
                  return 0;
              }),
              0);
    // A new child reads usb=1 with no other keys: sdq drops to 8 and sda, bit 0, becomes USB (4).
    EXPECT_EQ(Fresh([] {
                  EXPECT_EQ(TENVExternalDiskPortCheck("sdq"), 8);
                  EXPECT_EQ(TENVExternalDiskPortCheck("sda"), 4);
                  return 0;
              }),
              0);
    // A zero USB bitmap is no reading: it is read again on the next check.
    Ports("0", "", "1", "");
    // Internal bitmap 1 gives sda internal (1). Since the zero USB bitmap was not kept, the next
    // check rereads the file and picks up usb=1, turning sda into 4.
    EXPECT_EQ(Fresh([] {
                  EXPECT_EQ(TENVExternalDiskPortCheck("sda"), 1);
                  Ports("1", "", "", "");
                  EXPECT_EQ(TENVExternalDiskPortCheck("sda"), 4);
                  return 0;
              }),
              0);
    // Without a USB bitmap only the boot device has a port.
    Ports("", kEsata, kInternal, "");
    // With the USB key absent, sda answers 0 although the internal bitmap still sets its bit;
    // tenvboot keeps its boot type, 5.
    EXPECT_EQ(Fresh([] {
                  EXPECT_EQ(TENVExternalDiskPortCheck("sda"), 0);
                  EXPECT_EQ(TENVExternalDiskPortCheck("tenvboot"), 5);
                  return 0;
              }),
              0);
    // The missing usbportcfg key is what produces this log line.
    EXPECT_TRUE(Contains(SyslogText(), "Get usbportcfg key from /etc.defaults/tenvinfo.conf Error"));
}

TEST_F(DiskTest, ExpansionUnitDiskList)
{
    // Hosts are visited in string order, so host10 comes before host2, then host4. target0 is
    // skipped as not a host. Each name is followed by a space, giving "sdg sdh sde sdi ".
    ScsiHosts({
        {"host2", "/dev/sde"},
        {"host10", "/dev/sdg,/dev/sdh"},  // before host2 in alphabetical order
        {"host4", "/dev/sdi;/dev/sdj"},   // read up to the first item not followed by ","
        {"target0", "/dev/sdk"},          // not a host
    });
    char buf[64];
    ASSERT_EQ(TENVExternalDiskPortEnumEUnit(0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "sdg sdh sde sdi ");

    // With the open check only disks that open read-write count.
    WriteFile("/dev/sdh", "");
    ASSERT_EQ(TENVExternalDiskPortEnumEUnit(1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "sdh ");

    // The error code is cleared first so the check after the call sees only what that call set.
    TLIBCErrSetCode(0);
    char small[8];
    // "sdg sdh sde sdi " needs 17 bytes with its NUL; 8 bytes cannot hold it, so the call fails
    // with TENV_ERR_BAD_PATH rather than cutting the list.
    EXPECT_EQ(TENVExternalDiskPortEnumEUnit(0, small, sizeof small), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_BAD_PATH);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVExternalDiskPortEnumEUnit(0, nullptr, 0), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(DiskTest, ExpansionUnitDiskListEmpty)
{
    // A host whose list is empty yields no disks: the call fails and still leaves the buffer as an
    // empty string, overwriting "stale".
    ScsiHosts({{"host1", ""}});
    char buf[64] = "stale";
    EXPECT_EQ(TENVExternalDiskPortEnumEUnit(0, buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(TENVExternalDiskPortEnumEUnit(1, buf, sizeof buf), -1);
}

TEST_F(DiskTest, DisksOfOnePortType)
{
    Ports(kUsb, kEsata, kInternal, kCache);
    // Names are given out of order, plus loop0 and sdz, which are set in no bitmap. The
    // expectations show sorted results and neither of those two names anywhere. The cache list is
    // empty because sdg is not in /sys/block, and the unit list is empty because no host was
    // written.
    SysBlock({"sdq", "sdb", "sda", "sde", "tenvboot", "isda", "loop0", "sdz"});
    struct Case {
        DISK_PORT_TYPE type;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {DISK_PORT_INTERNAL, {"sda", "sdb"}},
        {DISK_PORT_USB, {"sdq"}},
        {DISK_PORT_ESATA, {"sde"}},
        {DISK_PORT_BOOT, {"tenvboot"}},
        {DISK_PORT_ISD, {"isda"}},
        {DISK_PORT_CACHE, {}},
        {DISK_PORT_EUNIT, {}},
    };
    EXPECT_EQ(Fresh([&] {
                  for (const Case& c : cases) {
                      TLIBSZLIST* list = TLIBCSzListAlloc(512);
                      EXPECT_EQ(TENVExternalDiskPortEnum(c.type, &list), 0) << c.type;
                      std::vector<std::string> got;
                      for (int i = 0; i < list->nItem; ++i) {
                          got.emplace_back(TLIBCSzListGet(list, i));
                      }
                      EXPECT_EQ(got, c.want) << c.type;
                      TLIBCSzListFree(list);
                  }
                  TLIBSZLIST* list = TLIBCSzListAlloc(512);
                  // NONE and OTHER are not enumerable types, and a null list pointer is refused;
                  // both refusals are logged and checked after the child ends.
                  EXPECT_EQ(TENVExternalDiskPortEnum(DISK_PORT_NONE, &list), -1);
                  EXPECT_EQ(TENVExternalDiskPortEnum(DISK_PORT_OTHER, &list), -1);
                  EXPECT_EQ(TENVExternalDiskPortEnum(DISK_PORT_USB, nullptr), -1);
                  TLIBCSzListFree(list);
                  return 0;
              }),
              0);
    std::string log = SyslogText();
    EXPECT_TRUE(Contains(log, "device name list can not be NULL")) << log;
    EXPECT_TRUE(Contains(log, "disk port type doesn't exist")) << log;
}

TEST_F(DiskTest, DiskPathIndexContainerAndPartition)
{
    // Hex 0x30 sets bits 4 and 5, putting sde and sdf on eSATA ports.
    Ports(kUsb, "0x30", kInternal, kCache);  // sde and sdf on eSATA ports
    // An expansion unit on the eSATA port holding sdf first, then sde.
    ScsiHosts({{"host3", "/dev/sdf,/dev/sde"}});
    // The BIOS support request answers 1, so the board supports units and host3's list counts.
    qvxtest::KDouble::AddRule("answer path=/dev/tenvbios req=EBOX_SUPPORT value=1");
    struct Case {
        const char* path;
        int ret;
        DISK_PATH_INFO want;
    };
    // Inside a unit the index is the position in the unit's list: sdf first gives 1, sde second
    // gives 2, both with container 2. Outside a unit it is the letter: sdb 2, sdq 17, sdg 7. sdq
    // has container 4 and sdg container 32. The partition number comes from the trailing digits,
    // e.g. 12 for /dev/sdq12.
    const Case cases[] = {
        {"/dev/sdb2", 0, {2, 1, 0, 2}}, {"sda", 0, {1, 1, 0, 0}},        {"/dev/sdq12", 0, {17, 4, 0, 12}},
        {"sde3", 0, {2, 2, 0, 3}},      {"/dev/sdf", 0, {1, 2, 0, 0}},   {"/dev/sdg", 0, {7, 32, 0, 0}},
        {"sdz1", 0, {26, 1, 0, 1}},     {"tenvboot1", 0, {20, 1, 0, 1}}, {"hda1", -1, {}},
    };
    EXPECT_EQ(Fresh([&] {
                  for (const Case& c : cases) {
                      // Every field starts at -1 so the check that reserved is 0 proves the call
                      // wrote it.
                      DISK_PATH_INFO info = {-1, -1, -1, -1};
                      EXPECT_EQ(TENVDiskPathParse(c.path, &info), c.ret) << c.path;
                      if (c.ret == 0) {
                          EXPECT_EQ(info.diskIndex, c.want.diskIndex) << c.path;
                          EXPECT_EQ(info.containerType, c.want.containerType) << c.path;
                          EXPECT_EQ(info.reserved, 0) << c.path;
                          EXPECT_EQ(info.partNum, c.want.partNum) << c.path;
                      }
                  }
                  TLIBCErrSetCode(0);
                  EXPECT_EQ(TENVDiskPathParse(nullptr, nullptr), -1);
                  EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
                  return 0;
              }),
              0);
    std::string log = SyslogText();
    EXPECT_TRUE(Contains(log, "bad paramters: unknown device, disk path: hda1")) << log;
    EXPECT_TRUE(Contains(log, "Unknown diskType")) << log;
}

// A plain test without the appliance fixture: these calls only transform strings.
TEST(DiskNames, PartitionNumbersAndNames)
{
    struct NumCase {
        const char* name;
        int size;
        int num;
        const char* disk;
    };
    // The trailing number is split off: "sdb10" gives 10 and "sdb", and "md10" gives 10 and "md".
    // "sda0" yields 0 and keeps the whole name. With a 3-byte buffer, "sdb3" yields 0 and the disk
    // is cut to "sd".
    const NumCase nums[] = {
        {"sdb", 32, 0, "sdb"},  {"sdb10", 32, 10, "sdb"}, {"sda0", 32, 0, "sda0"},
        {"md10", 32, 10, "md"}, {"sdb3", 3, 0, "sd"},     {"/dev/sdc5", 32, 5, "/dev/sdc"},
    };
    for (const NumCase& c : nums) {
        char disk[32] = "untouched";
        EXPECT_EQ(TENVDiskPartitionNumGet(c.name, disk, c.size), c.num) << c.name;
        EXPECT_STREQ(disk, c.disk) << c.name;
    }
    EXPECT_EQ(TENVDiskPartitionNumGet(nullptr, nullptr, 0), -1);

    char buf[16];
    ASSERT_EQ(TENVDiskPartitionNumRemove("/dev/sda3", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/dev/sda");
    ASSERT_EQ(TENVDiskPartitionNumRemove("sdb10", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "sdb");
    // The input is 16 characters and the buffer holds 15 plus the NUL; the call refuses instead of
    // answering "/dev/sdb".
    EXPECT_EQ(TENVDiskPartitionNumRemove("/dev/sdb12345678", buf, sizeof buf), -1);  // 16 characters
    EXPECT_EQ(TENVDiskPartitionNumRemove(nullptr, buf, sizeof buf), -1);

    struct NameCase {
        const char* disk;
        int num;
        int size;
        const char* name;  // nullptr: refused
        const char* path;
    };
    // Only the last path component becomes the name: "/dev/md" with 2 gives "md2", and "/dev"
    // gives "1". tenvboot has no numbered partitions here and is refused in both forms. "sda13"
    // needs 6 bytes, more than 5, so it is refused too.
    const NameCase names[] = {
        {"sda", 3, 16, "sda3", "/dev/sda3"},   {"/dev/sdb", 12, 16, "sdb12", "/dev/sdb12"},
        {"/dev/md", 2, 16, "md2", "/dev/md2"}, {"/dev", 1, 16, "1", "/dev/1"},
        {"tenvboot", 1, 16, nullptr, nullptr}, {"/dev/tenvboot", 1, 16, nullptr, nullptr},
        {"sda", 13, 5, nullptr, nullptr},
    };
    for (const NameCase& c : names) {
        char name[16] = "";
        char path[16] = "";
        EXPECT_EQ(TENVDiskDevicePartitionNameGet(c.disk, c.num, name, c.size), c.name ? 0 : -1) << c.disk;
        EXPECT_EQ(TENVDiskDevicePartitionPathGet(c.disk, c.num, path, c.size), c.path ? 0 : -1) << c.disk;
        if (c.name != nullptr) {
            EXPECT_STREQ(name, c.name);
            EXPECT_STREQ(path, c.path);
        }
    }
    char name[16];
    // A null output or a zero size is refused before anything is written.
    EXPECT_EQ(TENVDiskDevicePartitionNameGet("sda", 1, nullptr, 16), -1);
    EXPECT_EQ(TENVDiskDevicePartitionNameGet("sda", 1, name, 0), -1);
}

TEST_F(DiskTest, SystemAndFirstDataDevices)
{
    const std::pair<const char*, std::pair<const char*, const char*>> cases[] = {
        {"yes", {"/dev/md0", "/dev/md2"}},
        {"no", {"/dev/sda1", "/dev/sda3"}},
    };
    // Each case rewrites the defaults with supportraid yes or no and asks in a fresh child,
    // because the RAID support answer is kept per process.
    for (const auto& [raid, want] : cases) {
        WriteFile("/etc.defaults/tenvinfo.conf", std::string("supportraid=\"") + raid + "\"\n");
        // The init-capture copies the structured binding, which a C++17 lambda cannot capture
        // directly.
        EXPECT_EQ(Fresh([want = want] {
                      char sys[32] = "";
                      char data[32] = "";
                      EXPECT_EQ(TENVDiskSysDevicePathGet(sys, sizeof sys), 0);
                      EXPECT_EQ(TENVDiskFirstDataDevicePathGet(data, sizeof data), 0);
                      EXPECT_STREQ(sys, want.first);
                      EXPECT_STREQ(data, want.second);
                      char tiny[4];
                      // "/dev/md0" or "/dev/sda1" cannot fit in 4 bytes, so the call fails rather
                      // than returning part of the path.
                      EXPECT_EQ(TENVDiskSysDevicePathGet(tiny, sizeof tiny), -1);  // never a cut path
                      EXPECT_EQ(TENVDiskSysDevicePathGet(nullptr, 32), -1);
                      EXPECT_EQ(TENVDiskFirstDataDevicePathGet(sys, 0), -1);
                      return 0;
                  }),
                  0)
            << raid;
    }
    EXPECT_TRUE(Contains(SyslogText(), "out put szDevPath can not be NULL and path length can't be zero"));
}

TEST_F(DiskTest, SizeAndSectorsOfARealDisk)
{
    // 8195 sectors; sector n begins with "sector n".
    std::string image(8195 * 512, '\0');
    // Marks in the first, a middle and the last sector let each read be checked against the sector
    // it should have come from.
    for (int n : {0, 5, 8194}) {
        std::string mark = "sector " + std::to_string(n);
        image.replace(static_cast<size_t>(n) * 512, mark.size(), mark);
    }
    ASSERT_TRUE(WriteFile("/tmp/sda.img", image));
    qvxtest::LoopDevice sda;
    ASSERT_TRUE(sda.Attach("/tmp/sda.img", "/dev/sda"));

    uint64_t sectors = 0;
    // A present disk answers 1, with the size counted in 512-byte sectors: 8195 * 512 bytes gives
    // 8195.
    EXPECT_EQ(TENVDiskSizeGet("/dev/sda", &sectors), 1);
    EXPECT_EQ(sectors, 8195u);
    for (int n : {0, 5, 8194}) {
        unsigned char buf[512];
        // Sector 5 is read by the bare name "sda" and the others by path, covering both forms the
        // reader accepts.
        ASSERT_EQ(TENVReadOneSectorFromDev(n == 5 ? "sda" : "/dev/sda", n, buf), 0) << n;
        std::string mark = "sector " + std::to_string(n);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), mark.size()), mark);
        // The byte after each mark's tail is still the image's zero, showing a full 512-byte
        // sector came from the right place.
        EXPECT_EQ(buf[511], 0);
    }
    unsigned char buf[512];
    TLIBCErrSetCode(0);
    // 8195 is one past the last sector (0 to 8194), so the read fails with a disk I/O error rather
    // than an open error.
    EXPECT_EQ(TENVReadOneSectorFromDev("sda", 8195, buf), -1);  // past the end
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_DISK_IO);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVReadOneSectorFromDev("sdx9", 0, buf), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVReadOneSectorFromDev(nullptr, 0, buf), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    std::string log = SyslogText();
    EXPECT_TRUE(Contains(log, "TENVReadOneSectorFromDev(")) << log;
    EXPECT_TRUE(Contains(log, "failed to read device [/dev/sda]")) << log;
    EXPECT_TRUE(Contains(log, "failed to open device [/dev/sdx9] (errno = 2)")) << log;
}

// Device names reach the disk readers from web requests (a disk's details):
// "../tmp/x" in a "/dev/<name>" form, or a path to what a user made, would
// have a FIFO hang the reader for good, or a file read as a disk. Each
// reader refuses at once anything but a block device.
TEST_F(DiskTest, AFifoOrAFileBehindADeviceNameIsRefusedAtOnce)
{
    // refused is the value each reader returns when it turns the path down; "disk there" reports
    // refusal as 0 and the others as -1.
    struct Reader {
        const char* name;
        std::vector<const char*> devs;
        std::function<int(const char*)> call;
        int refused;
    } readers[] = {
        {"disk size",
         {"/tmp/x", "/dev/../tmp/x"},
         [](const char* d) {
             uint64_t sectors = 0;
             return TENVDiskSizeGet(d, &sectors);
         },
         -1},
        {"disk there", {"/tmp/x"}, [](const char* d) { return TENVDiskIsExist(d); }, 0},
        {"disk model",
         {"/tmp/x"},
         [](const char* d) {
             char model[64];
             return DISKILnxDiskGetModel(d, model, sizeof model);
         },
         -1},
        {"a sector",
         {"../tmp/x", "/dev/../tmp/x"},
         [](const char* d) {
             unsigned char sector[512];
             return TENVReadOneSectorFromDev(d, 0, sector);
         },
         -1},
        {"USB disk size",
         {"../tmp/x"},
         [](const char* d) {
             uint64_t mib = 0;
             return TENVDiskUSBGetInfo(d, &mib);
         },
         -1},
        {"USB details",
         {"../tmp/x"},
         [](const char* d) {
             USB_DEV_INFO info;
             return TENVUSBDevGetInfo(d, &info);
         },
         -1},
        {"USB backup disk",
         {"../tmp/x"},
         [](const char* d) {
             unsigned char sector[512];
             int fsType = 0;
             return TENVUSBBkpIsDevBkpDisk(d, sector, &fsType);
         },
         -1},
    };
    // What a user makes at /tmp/x: a FIFO, or a file that reads as a disk
    // with a DOS table.
    std::string disk(64 * 1024, '\0');
    // The signature bytes at 510 and 511 make the plain file look like a disk with a DOS table.
    disk[510] = '\x55';
    disk[511] = '\xAA';
    for (bool fifo : {true, false}) {
        unlink("/tmp/x");
        // Each round puts a user-owned FIFO or plain file at /tmp/x, reached by absolute paths,
        // /dev/.. paths or bare relative names.
        ASSERT_TRUE(fifo ? mkfifo("/tmp/x", 0666) == 0 : WriteFile("/tmp/x", disk));
        ASSERT_EQ(chown("/tmp/x", 1000, 1000), 0);
        for (const Reader& r : readers) {
            for (const char* dev : r.devs) {
                SCOPED_TRACE(std::string(r.name) + " of " + dev + (fifo ? ", a FIFO" : ", a file"));
                // Each call runs in a child with a 10-second alarm; a reader stuck on the FIFO's
                // open dies of SIGALRM and fails the check instead of hanging the run.
                EXPECT_EQ(InChild([&] {
                              alarm(10);
                              return r.call(dev) == r.refused ? 0 : 1;
                          }),
                          0);
            }
        }
    }
    WriteFile("/tmp/usbtab", "x=/proc/bus/usb/001/002\n");
    // With a usbtab entry present, the names "", "." and ".." are still refused.
    for (const char* name : {"", ".", ".."}) {
        USB_DEV_INFO info;
        EXPECT_EQ(TENVUSBDevGetInfo(name, &info), -1) << name;
    }
}

// Opening a character device acts on it (a watchdog's open starts its count
// to a reset, a tape's rewinds), and a FIFO's open waits for a writer. No
// reader of a device opens anything but a block device (a file system's
// type also reads an image file): a character device at a disk's name is
// never opened, and a FIFO a user made stops no reader.
TEST_F(DiskTest, OnlyABlockDeviceIsOpened)
{
    using Call = std::function<int(const char*)>;
    // Each call maps its refusal to 0 and anything else to 1, so the child's answer is 0 exactly
    // when the reader refused.
    const std::pair<const char*, Call> byPath[] = {
        {"disk size",
         [](const char* d) {
             uint64_t sectors = 0;
             return TENVDiskSizeGet(d, &sectors) == -1 ? 0 : 1;
         }},
        {"disk there", [](const char* d) { return TENVDiskIsExist(d) == 0 ? 0 : 1; }},
        {"disk model",
         [](const char* d) {
             char model[64];
             return DISKILnxDiskGetModel(d, model, sizeof model) == -1 ? 0 : 1;
         }},
        {"a sector",
         [](const char* d) {
             unsigned char sector[512];
             return TENVReadOneSectorFromDev(d, 0, sector) == -1 ? 0 : 1;
         }},
        {"file system type", [](const char* d) { return TENVFSGetExtType(d) == -1 ? 0 : 1; }},
        {"ext type", [](const char* d) { return TENVFSGetExtOnlyType(d) == -1 ? 0 : 1; }},
        {"space device size",
         [](const char* d) {
             uint64_t bytes = 0;
             return TENVSpaceDeviceSizeGet(d, &bytes) == -1 ? 0 : 1;
         }},
        {"array detected", [](const char* d) { return TENVRAIDIsDetected(d) == -1 ? 0 : 1; }},
    };
    const std::pair<const char*, Call> byName[] = {
        {"a sector by name",
         [](const char* d) {
             unsigned char sector[512];
             return TENVReadOneSectorFromDev(d, 0, sector) == -1 ? 0 : 1;
         }},
        {"USB disk size",
         [](const char* d) {
             uint64_t mib = 0;
             return TENVDiskUSBGetInfo(d, &mib) == -1 ? 0 : 1;
         }},
        {"USB details",
         [](const char* d) {
             USB_DEV_INFO info;
             // The result is ignored; only whether the device got opened matters for this reader.
             TENVUSBDevGetInfo(d, &info);
             return 0;
         }},
        {"USB backup disk",
         [](const char* d) {
             unsigned char sector[512];
             int fsType = 0;
             return TENVUSBBkpIsDevBkpDisk(d, sector, &fsType) == -1 ? 0 : 1;
         }},
    };
    // A character device at a disk's name (the numbers of /dev/null: opening
    // it does nothing here, but shows), and a FIFO of a user's.
    unlink("/dev/watchdog");
    ASSERT_EQ(mknod("/dev/watchdog", S_IFCHR | 0600, makedev(1, 3)), 0);
    ASSERT_EQ(mkfifo("/tmp/x", 0666), 0);
    ASSERT_EQ(chown("/tmp/x", 1000, 1000), 0);
    // A non-blocking inotify watch records any open of /dev/watchdog. opened() drains the queued
    // events, returning true if at least one arrived since the last check, and otherwise returns
    // at once instead of waiting.
    qvx::Fd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch);
    ASSERT_GE(inotify_add_watch(watch.get(), "/dev/watchdog", IN_OPEN), 0);
    auto opened = [&] {
        char events[4096];
        return read(watch.get(), events, sizeof events) > 0;
    };
    const auto check = [&](const char* name, const Call& call, const char* dev) {
        SCOPED_TRACE(std::string(name) + " of " + dev);
        // The alarm bounds a reader that would block on the FIFO; the watch checks the character
        // device.
        EXPECT_EQ(InChild([&] {
                      alarm(10);
                      return call(dev);
                  }),
                  0);
        EXPECT_FALSE(opened());
    };
    for (const auto& [name, call] : byPath) {
        check(name, call, "/dev/watchdog");
        // Opening /tmp/x raises no event on the watch, so for the FIFO the child's exit and alarm
        // alone show the reader did not block.
        check(name, call, "/tmp/x");
    }
    for (const auto& [name, call] : byName) {
        // Name-based readers get "watchdog", which they are expected to resolve under /dev.
        check(name, call, "watchdog");
    }
    unlink("/dev/watchdog");
}

TEST_F(DiskTest, SizeOfWhatIsNoDisk)
{
    // A card reader without a card: the node is there, the disk is not.
    ASSERT_EQ(mknod("/dev/sdp", S_IFBLK | 0660, makedev(8, 240)), 0);
    // Block node 8,240 has no disk behind it: the call answers 0, leaves sectors at 77 and logs
    // nothing.
    uint64_t sectors = 77;
    EXPECT_EQ(TENVDiskSizeGet("/dev/sdp", &sectors), 0);
    EXPECT_EQ(sectors, 77u);
    EXPECT_EQ(SyslogText(), "");

    // A plain file at a disk's path is refused with an open error, and the log shows "Block device
    // required".
    WriteFile("/dev/sdo", std::string(4096, '\0'));
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVDiskSizeGet("/dev/sdo", &sectors), -1);  // no block device to ask
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
    TLIBCErrSetCode(0);
    // A missing node also fails with an open error.
    EXPECT_EQ(TENVDiskSizeGet("/dev/sdn", &sectors), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
    EXPECT_EQ(TENVDiskSizeGet(nullptr, &sectors), -1);
    std::string log = SyslogText();
    EXPECT_TRUE(Contains(log, "Failed to open /dev/sdo, errno=Block device required")) << log;
    EXPECT_TRUE(Contains(log, "Failed to open /dev/sdn")) << log;
    EXPECT_TRUE(Contains(log, "bad paramters")) << log;
}

}  // namespace
