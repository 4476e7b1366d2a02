// Mounted file systems: records per mount point, types by mount table and by
// magic, free space, mount-point lists and tests, unmounting image and remote
// mounts, directory trees, superblock types, devices of volume paths and the
// mkfs and resize2fs progress files.
//
// Real mounts where this kernel has the file system (tmpfs, a loop-mounted
// ext4 at /volume2 named /dev/md2); the kernel double answers statfs for the
// kinds it lacks and lists cifs, iso9660, udf and aufs mounts.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "child_holder.h"
#include "core/err.h"
#include "kdouble.h"
#include "qvx/raii.h"
#include "loopdev.h"
#include "storage/err.h"
#include "storage/fs.h"
#include "user_process.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::KDouble;
using qvxtest::LoopDevice;

constexpr uint64_t kMiB = 1024 * 1024;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds a string list holding the items in the given order; the caller frees it with
// TLIBCSzListFree.
TLIBSZLIST* List(const std::vector<std::string>& items)
{
    TLIBSZLIST* list = TLIBCSzListAlloc(512);
    for (const std::string& s : items) {
        TLIBCSzListPush(&list, s.c_str());
    }
    return list;
}

// Copies the items out in index order, so tests can compare a whole list with EXPECT_EQ.
std::vector<std::string> Items(const TLIBSZLIST* list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->nItem; ++i) {
        out.emplace_back(TLIBCSzListGet(list, i));
    }
    return out;
}

// Fixture for the file-system calls; the file, syslog, tool-call and reset helpers used
// unqualified below come from ApplianceTest.
class FsTest : public ApplianceTest {
protected:
    // A tmpfs of the given source name, made read-only on request.
    static void MountTmpfs(const std::string& dir, const std::string& source = "tmpfs", bool ro = false)
    {
        // The mkdir result is ignored so that a folder that already exists is reused, such as
        // /volume2 in the mount-over test. The source string is what the mount table shows as the
        // device, which tests check through szDevice.
        mkdir(dir.c_str(), 0755);
        ASSERT_EQ(mount(source.c_str(), dir.c_str(), "tmpfs", ro ? MS_RDONLY : 0, nullptr), 0)
            << dir << ": " << strerror(errno);
    }

    // The data volume: ext4 on /dev/md2 at /volume2.
    void MountVolume2()
    {
        // The 16 MiB size bounds the totals checked later: ext4's own metadata keeps the reported
        // total above 12 MiB but at most 16 MiB.
        ASSERT_TRUE(qvxtest::MakeImage("/tmp/md2.img", 16 * kMiB, "ext4"));
        // The loop device is attached under the name /dev/md3, so /volume2's records report
        // /dev/md3 while /volume1 keeps /dev/md2.
        ASSERT_TRUE(md2_.Attach("/tmp/md2.img", "/dev/md3"));
        ASSERT_TRUE(md2_.Mount("/volume2", "ext4"));
    }

    // Holds the attached loop device for the whole test.
    LoopDevice md2_;
};

TEST_F(FsTest, InfoSlotsFollowTheListAndExt4IsTheMountTablesWord)
{
    MountVolume2();
    // /volume3 is not mounted in this test, so it gets a null slot between the two records.
    TLIBSZLIST* list = List({"/volume1", "/volume3", "/volume2"});
    FS_INFO** slots = nullptr;
    // The return counts records made, not slots: three paths give two records. slots keeps the
    // list's order, with null where no record exists.
    ASSERT_EQ(FSInfoGetAll(list, &slots), 2);
    ASSERT_NE(slots, nullptr);
    ASSERT_NE(slots[0], nullptr);
    EXPECT_EQ(slots[1], nullptr);
    ASSERT_NE(slots[2], nullptr);
    EXPECT_STREQ(slots[0]->szMountPoint, "/volume1");
    EXPECT_STREQ(slots[0]->szDevice, "/dev/md2");  // the profile's data array
    EXPECT_EQ(slots[0]->fsType, FS_TYPE_EXT4);
    EXPECT_EQ(slots[0]->access, FS_ACCESS_RW);
    EXPECT_STREQ(slots[2]->szMountPoint, "/volume2");
    EXPECT_STREQ(slots[2]->szDevice, "/dev/md3");
    EXPECT_EQ(slots[2]->fsType, FS_TYPE_EXT4);
    EXPECT_GT(slots[2]->ullTotalBytes, 12 * kMiB);
    EXPECT_LE(slots[2]->ullTotalBytes, 16 * kMiB);
    EXPECT_LE(slots[2]->ullAvailBytes, slots[2]->ullTotalBytes);
    // Null slots go to FSInfoFree too, which the null case later shows it accepts; the slot array
    // itself is released with free.
    for (int i = 0; i < 3; ++i) {
        FSInfoFree(slots[i]);
    }
    free(slots);
    TLIBCSzListFree(list);

    // By magic ext4 is one of the ext family.
    EXPECT_EQ(TENVGetFSType("/volume2", 0), FS_TYPE_EXT3);
    EXPECT_EQ(TENVGetFSType("/volume2/lost+found", 0), FS_TYPE_EXT3);
    // The superblock tells ext4, for the device and for the mounted path.
    EXPECT_EQ(TENVFSGetExtType("/dev/md3"), FS_TYPE_EXT4);
    // A subfolder answers with its volume's superblock type, and so does the profile's /volume1.
    EXPECT_EQ(TENVFSGetExtTypeByPath("/volume2/lost+found"), FS_TYPE_EXT4);
    EXPECT_EQ(TENVFSGetExtTypeByPath("/volume1"), FS_TYPE_EXT4);
    EXPECT_EQ(TENVFSGetExtTypeByPath("/tmp"), -1);  // a tmpfs has no superblock to read
}

TEST_F(FsTest, InfoNumbersAndKindsFromStatfs)
{
    // The read-only tmpfs at usbshare takes the source /dev/sdq1. FSInfoGet reports that source as
    // the device, and the MS_RDONLY flag becomes FS_ACCESS_RO.
    MountTmpfs("/volumeUSB1", "tmpfs");
    MountTmpfs("/volumeUSB1/usbshare", "/dev/sdq1", true);
    // Products beyond 32 bits: 3e9 blocks of 4 KiB.
    KDouble::SetRules(
        {"statfs mount=/volumeUSB1/usbshare magic=0x4d44 bsize=4096 blocks=3000000000 "
         "bavail=1000000001"});
    // Worked numbers: 4096 × 3,000,000,000 = 12,288,000,000,000 bytes in total and 4096 ×
    // 1,000,000,001 = 4,096,000,004,096 bytes available. Both are beyond 32 bits, so a 32-bit step
    // in the multiplication would show here.
    FS_INFO* info = nullptr;
    ASSERT_EQ(FSInfoGet("/volumeUSB1/usbshare", &info), 1);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->szDevice, "/dev/sdq1");
    EXPECT_EQ(info->access, FS_ACCESS_RO);
    // The rule's magic alone decides the kind; the tmpfs underneath does not.
    EXPECT_EQ(info->fsType, FS_TYPE_VFAT);
    EXPECT_EQ(info->ullTotalBytes, 12288000000000ull);
    EXPECT_EQ(info->ullAvailBytes, 4096000004096ull);
    FSInfoFree(info);
    // The avail-size call gives the same bavail × bsize product as the record.
    EXPECT_EQ(TENVFSGetFSAvailSize("/volumeUSB1/usbshare"), 4096000004096ull);

    // Each row pairs a statfs magic with what FSInfoGet and TENVGetFSType make of it. The first
    // row's magic is the one asserted above as FS_TYPE_VFAT, so that type is 1.
    struct Kind {
        const char* magic;
        int info;  // FSInfoGet's type; -2: no record
        int type;  // TENVGetFSType
    };
    const Kind kinds[] = {
        {"0x4d44", 1, 1},     {"0x65735546", 4, 4}, {"0x5346544e", 4, 4},   {"0x482b", 6, 6},
        {"0xff534d42", 5, 5}, {"0x9660", 7, 7},     {"0x15013346", 8, 8},   {"0x25521814", 0, 0},
        {"0x6969", 2, 2},     {"0xef53", 2, 2},     {"0x58465342", -2, -1},
    };
    // Each round replaces the rules with one statfs answer. The two calls agree on every row but
    // the last: there FSInfoGet makes no record and returns 0, while TENVGetFSType returns -1.
    for (const Kind& k : kinds) {
        KDouble::SetRules({std::string("statfs mount=/volumeUSB1/usbshare magic=") + k.magic});
        info = nullptr;
        int made = FSInfoGet("/volumeUSB1/usbshare", &info);
        EXPECT_EQ(made, k.info == -2 ? 0 : 1) << k.magic;
        // -2 marks a missing record and differs from every type in the table, including 0.
        EXPECT_EQ(info != nullptr ? info->fsType : -2, k.info) << k.magic;
        // FSInfoFree is reached even when no record came back, with info null.
        FSInfoFree(info);
        EXPECT_EQ(TENVGetFSType("/volumeUSB1/usbshare", 0), k.type) << k.magic;
    }
}

TEST_F(FsTest, InfoRecordsDroppedAndReplaced)
{
    MountVolume2();
    // The tmpfs named over sits on top of the ext4 at /volume2. Its later entry in the mount table
    // supplies the device.
    MountTmpfs("/volume2", "over");  // mounted over: the last entry counts
    // The aufs entry at /volume1 is skipped, so /volume1's record still carries /dev/md2. The EIO
    // rule makes only /volume3's statfs fail.
    KDouble::SetRules({
        "mount dev=none dir=/volume1 type=aufs opts=rw",  // never counts
        "fail call=statfs path=/volume3 errno=EIO",
    });
    MountTmpfs("/volume3", "tmpfs");
    TLIBSZLIST* list = List({"/volume2", "/proc", "/volume3", "/volume1"});
    FS_INFO** slots = nullptr;
    // Two records of four paths: /volume2 and /volume1. /proc and /volume3 leave null slots.
    ASSERT_EQ(FSInfoGetAll(list, &slots), 2);
    ASSERT_NE(slots[0], nullptr);
    EXPECT_STREQ(slots[0]->szDevice, "over");
    EXPECT_EQ(slots[0]->fsType, FS_TYPE_EXT3);
    EXPECT_EQ(slots[1], nullptr);  // proc's magic is outside the table
    EXPECT_EQ(slots[2], nullptr);  // statfs failed
    ASSERT_NE(slots[3], nullptr);
    EXPECT_STREQ(slots[3]->szDevice, "/dev/md2");
    for (int i = 0; i < 4; ++i) {
        FSInfoFree(slots[i]);
    }
    free(slots);
    TLIBCSzListFree(list);
    EXPECT_TRUE(Contains(SyslogText(), "Failed to statfs /volume3"));

    // info starts non-null to show that FSInfoGet clears it when the path is not a mount point.
    FS_INFO* info = reinterpret_cast<FS_INFO*>(1);
    EXPECT_EQ(FSInfoGet("/volume9", &info), 0);
    EXPECT_EQ(info, nullptr);
    // Null input gives -1, apart from the 0 returned for a path with no mount.
    EXPECT_EQ(FSInfoGet(nullptr, &info), -1);
    EXPECT_EQ(FSInfoGetAll(nullptr, &slots), -1);
    EXPECT_TRUE(Contains(SyslogText(), "null input found in FSInfoGetAll()"));
    // Freeing null is accepted.
    FSInfoFree(nullptr);
}

TEST_F(FsTest, TypeFallsBackToTheWorkingDirectory)
{
    MountTmpfs("/volumeUSB1", "tmpfs");
    KDouble::SetRules({"statfs mount=/volumeUSB1 magic=0x482b", "fail call=statfs path=/volume1 errno=EIO"});
    // Runs in a child because chdir changes the working folder of the whole process. A failed
    // chdir returns 99, so rc shows it.
    int rc = InChild([] {
        if (chdir("/volumeUSB1") != 0) {
            return 99;
        }
        // With the second argument 1, a path that does not exist, or null, falls back to the
        // working folder. The rule answers that folder's statfs with the magic for HFSPLUS. With 0
        // there is no fallback and the answer is -1.
        EXPECT_EQ(TENVGetFSType("/volume2/missing", 1), FS_TYPE_HFSPLUS);
        EXPECT_EQ(TENVGetFSType("/volume2/missing", 0), -1);
        EXPECT_EQ(TENVGetFSType(nullptr, 1), FS_TYPE_HFSPLUS);
        EXPECT_EQ(TENVGetFSType(nullptr, 0), -1);
        // The fallback covers only a missing path. An existing path whose kind is unknown, or
        // whose statfs fails, still gives -1.
        EXPECT_EQ(TENVGetFSType("/proc", 1), -1);     // known path, unknown kind
        EXPECT_EQ(TENVGetFSType("/volume1", 1), -1);  // statfs failed, not for want of the path
        return 0;
    });
    EXPECT_EQ(rc, 0);

    // The avail size has no fallback: a missing or null path gives 0 and a syslog line.
    EXPECT_EQ(TENVFSGetFSAvailSize("/volume2/missing"), 0u);
    EXPECT_EQ(TENVFSGetFSAvailSize(nullptr), 0u);
    EXPECT_TRUE(Contains(SyslogText(), "TENVFSGetFSAvailSize("));
}

TEST_F(FsTest, PathEnumByPrefixAndAccess)
{
    MountVolume2();
    // Mounted read-only, /volumeUSB1 is the only RO entry among the /volume mounts.
    MountTmpfs("/volumeUSB1", "tmpfs", true);
    // The aufs at /volume9 never appears in any result. The cifs at /volume8 is neither rw nor ro,
    // so only mask 0 lists it.
    KDouble::SetRules({
        "mount dev=none dir=/volume9 type=aufs opts=rw",
        "mount dev=//nas/x dir=/volume8 type=cifs opts=defaults",  // neither rw nor ro
    });
    struct Case {
        const char* prefix;
        int mask;
        std::vector<std::string> want;
    };
    // The prefix is a plain string test, unlike TENVFSHasMountPoint's: /volume matches
    // /volumeUSB1, while /volume2/ matches nothing because the mount point has no trailing slash.
    // Mask 0 applies no access filter; a mask holding both bits still drops /volume8.
    const Case cases[] = {
        {"/volume", FS_ACCESS_RW, {"/volume1", "/volume2"}},
        {"/volume", FS_ACCESS_RO, {"/volumeUSB1"}},
        {"/volume", FS_ACCESS_RW | FS_ACCESS_RO, {"/volume1", "/volume2", "/volumeUSB1"}},
        {"/volume", 0, {"/volume1", "/volume2", "/volumeUSB1", "/volume8"}},
        {"/volumeUSB", 0, {"/volumeUSB1"}},
        {"/volume2/", 0, {}},
    };
    for (const Case& c : cases) {
        // The list starts with kept, to show that results are appended after existing items.
        TLIBSZLIST* list = List({"kept"});
        FS_PATH_FILTER filter = {c.prefix, c.mask};
        ASSERT_EQ(TENVFSPathEnum(&filter, &list), 0);
        std::vector<std::string> want = {"kept"};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(Items(list), want) << c.prefix << " mask " << c.mask;
        TLIBCSzListFree(list);
    }
    TLIBSZLIST* all = List({});
    // A null filter lists the mounts from / through to the /volume8 rule's entry, which comes
    // after the real mounts.
    ASSERT_EQ(TENVFSPathEnum(nullptr, &all), 0);
    std::vector<std::string> items = Items(all);
    EXPECT_EQ(items.front(), "/");
    EXPECT_EQ(items.back(), "/volume8");
    TLIBCSzListFree(all);

    TLIBSZLIST* none = nullptr;
    // A null list and a null list address both give -1: the list must be allocated first.
    EXPECT_EQ(TENVFSPathEnum(nullptr, &none), -1);
    EXPECT_EQ(TENVFSPathEnum(nullptr, nullptr), -1);
}

TEST_F(FsTest, HasMountPointAtOrBelow)
{
    // /volume30 is a real tmpfs, so the path /volume3 tests matching by whole components.
    MountTmpfs("/volume30");
    MountTmpfs("/volumeUSB1");
    MountTmpfs("/volumeUSB1/usbshare");
    KDouble::SetRules({"mount dev=none dir=/volume5 type=aufs opts=rw"});
    // Each path answers 1 when a mount point is at it or below it. /volume1/ counts through the
    // profile's /volume1 mount, and /volumeUSB1 counts for itself and for usbshare. /volume30/dir
    // has nothing at or under it, and /volume3 is refused though /volume30 begins with it. The
    // aufs at /volume5 never counts.
    const std::pair<const char*, int> cases[] = {
        {"/volume3", 0},
        {"/volume30", 1},
        {"/volume30/", 1},
        {"/volume1/", 1},
        {"/volumeUSB1", 1},
        {"/volume30/dir", 0},
        {"/volume2", 0},
        {"/volume5", 0},
        // Slashes doubled anywhere spell the same folder.
        {"//volume30", 1},
        {"/volumeUSB1//usbshare", 1},
        {"/volume30//dir", 0},
        // So do "..", and a link on the way: the table holds real paths.
        {"/volume30/dir/..", 1},
        {"/volume30/../volume3", 0},
        {"/tmp/vol", 1},
        {"/tmp/usb/usbshare", 1},
        {"/tmp/usb/../volume30", 1},
    };
    // The folder and the links are made after the mounts, so dir lies inside the tmpfs and the
    // links resolve to mount points in the table.
    ASSERT_EQ(mkdir("/volume30/dir", 0755), 0);
    ASSERT_EQ(symlink("/volume30", "/tmp/vol"), 0);
    ASSERT_EQ(symlink("/volumeUSB1", "/tmp/usb"), 0);
    for (const auto& [path, want] : cases) {
        EXPECT_EQ(TENVFSHasMountPoint(path), want) << path;
    }
    // The code is cleared first so that BAD_PARAM is known to come from the null call.
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVFSHasMountPoint(nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(FsTest, IsoRemoteUnmountRemovesTheMountsOfTheMask)
{
    // Four entries: an image at /volume1/iso, a remote mount below it, an image at the sibling
    // /volume1/isox, and a vfat mount below /volume1/iso.
    const std::vector<std::string> table = {
        "mount dev=/volume1/a.iso dir=/volume1/iso type=iso9660 opts=ro",
        "mount dev=//nas/share dir=/volume1/iso/remote type=cifs opts=rw",
        "mount dev=/volume1/b.img dir=/volume1/isox type=udf opts=ro",
        "mount dev=/dev/sdq1 dir=/volume1/iso/usb type=vfat opts=rw",
    };
    // Mask of the three kinds counted as image or remote mounts, each name turned into its own
    // bit.
    const int images = TENVFSTypeNameToBit("cifs") | TENVFSTypeNameToBit("iso9660") | TENVFSTypeNameToBit("udf");
    struct Case {
        const char* path;
        int mask;
        int whole;
        std::vector<std::string> calls;
    };
    // whole 1 also takes mounts below the path; 0 takes only the mount at it. Removals follow the
    // table's order. /volume1/isox is a sibling and is never taken, and /volume1/is matches
    // nothing because whole components are compared. The vfat mount goes only when its bit joins
    // the image bits; its bit alone removes nothing.
    const Case cases[] = {
        {"/volume1/iso", images, 1, {"--remove /volume1/iso", "--remove /volume1/iso/remote"}},
        {"/volume1/iso/", images, 1, {"--remove /volume1/iso", "--remove /volume1/iso/remote"}},
        {"/volume1/iso", images, 0, {"--remove /volume1/iso"}},
        {"/volume1/iso", TENVFSTypeNameToBit("cifs"), 1, {"--remove /volume1/iso/remote"}},
        {"/volume1/iso",
         images | TENVFSTypeNameToBit("vfat"),
         1,
         {"--remove /volume1/iso", "--remove /volume1/iso/remote", "--remove /volume1/iso/usb"}},
        {"/volume1/iso", TENVFSTypeNameToBit("vfat"), 1, {}},  // no image or remote kind: nothing
        {"/volume1/is", images, 1, {}},
        {"/volume1//iso", images, 1, {"--remove /volume1/iso", "--remove /volume1/iso/remote"}},
        {"//volume1/iso//", images, 0, {"--remove /volume1/iso"}},
        // A path through ".." or a link reaches the mounts it stands for.
        {"/volume1/isox/../iso", images, 0, {"--remove /volume1/iso"}},
        {"/tmp/to-iso", images, 1, {"--remove /volume1/iso", "--remove /volume1/iso/remote"}},
        {"/tmp/to-iso/remote", images, 0, {"--remove /volume1/iso/remote"}},
    };
    for (const Case& c : cases) {
        // Reset each round: a successful unmount drops entries from the table, and the folders and
        // link below would otherwise already exist.
        ResetAppliance();
        ASSERT_EQ(mkdir("/volume1/iso", 0755), 0);
        ASSERT_EQ(mkdir("/volume1/isox", 0755), 0);
        ASSERT_EQ(symlink("/volume1/iso", "/tmp/to-iso"), 0);
        KDouble::SetRules(table);
        EXPECT_EQ(TENVFSIsoRemoteUnmount(c.path, c.mask, c.whole), 0) << c.path;
        EXPECT_EQ(ToolCalls("tenvmount"), c.calls) << c.path << " mask " << c.mask << " whole " << c.whole;
    }
    // What was removed is gone from the table.
    ResetAppliance();
    KDouble::SetRules(table);
    // After the call, nothing is left at /volume1/iso/remote, while the sibling /volume1/isox
    // still counts.
    ASSERT_EQ(TENVFSIsoRemoteUnmount("/volume1/iso", images, 1), 0);
    EXPECT_EQ(TENVFSHasMountPoint("/volume1/iso/remote"), 0);
    EXPECT_EQ(TENVFSHasMountPoint("/volume1/isox"), 1);

    // The first failure ends the call.
    ResetAppliance();
    KDouble::SetRules(table);
    // The tool's first removal exits with status 1. No later entry is tried, and the log names the
    // mount point.
    SetToolAnswer("tenvmount", "", 1, "--remove /volume1/iso");
    EXPECT_EQ(TENVFSIsoRemoteUnmount("/volume1/iso", images, 1), -1);
    EXPECT_EQ(ToolCalls("tenvmount").size(), 1u);
    EXPECT_TRUE(Contains(SyslogText(), "Fail to umount /volume1/iso[0x"));

    // Null and empty paths are refused with BAD_PARAM before any tool call.
    for (const char* none : {static_cast<const char*>(nullptr), ""}) {
        // An empty path would take every image and remote mount as below it.
        ResetAppliance();
        KDouble::SetRules(table);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVFSIsoRemoteUnmount(none, images, 1), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        EXPECT_EQ(ToolCalls("tenvmount"), std::vector<std::string>{});
    }
    TLIBCErrSetCode(0);
    // A path of 4096 characters fails with the NOMEM code rather than BAD_PARAM.
    EXPECT_EQ(TENVFSIsoRemoteUnmount(("/" + std::string(4095, 'a')).c_str(), images, 1), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_NOMEM);
}

// The table writes a blank inside a path as four bytes ("\040"): a mount
// point of a few thousand characters makes a line longer than any fixed
// buffer. Such a mount is found, and the unmount that asks first removes it.
TEST_F(FsTest, AMountAtALongPathIsFoundAndUnmounted)
{
    // deep is cut to exactly 4080 characters. The entry is only a rule, so the path need not
    // exist.
    std::string deep = "/volume1/share";
    while (deep.size() < 4080) {
        deep += "/" + std::string(200, 'd');
    }
    deep.resize(4080);
    // Worked numbers: /tmp/m plus 17 components of one slash and 100 blanks makes 1723 characters,
    // 1700 of them blanks. The table therefore writes this mount point as 23 + 1700 × 4 = 6823
    // bytes.
    std::string blanks = "/tmp/m";
    while (blanks.size() < 1700) {
        blanks += "/" + std::string(100, ' ');
    }
    ASSERT_EQ(mkdir("/volume1/share", 0755), 0);
    // Makes each parent in turn, ignoring failures; the first pass tries / itself. The last
    // component is left to MountTmpfs, which makes it.
    for (size_t at = 1; at != std::string::npos; at = blanks.find('/', at + 1)) {
        mkdir(blanks.substr(0, at).c_str(), 0755);
    }
    MountTmpfs(blanks);
    KDouble::SetRules({"mount dev=//nas/public dir=" + deep + " type=cifs opts=rw"});

    // /volume1/share has the cifs mount below it, and /tmp/m has the long blank-filled tmpfs.
    EXPECT_EQ(TENVFSHasMountPoint("/volume1/share"), 1);
    EXPECT_EQ(TENVFSHasMountPoint("/tmp/m"), 1);
    FS_INFO* info = nullptr;
    EXPECT_EQ(FSInfoGet(blanks.c_str(), &info), 1);
    FSInfoFree(info);
    const int cifs = TENVFSTypeNameToBit("cifs");
    // The cifs mount is removed by its full 4080-character mount point, and afterwards nothing is
    // left under /volume1/share.
    EXPECT_EQ(TENVFSIsoRemoteUnmount("/volume1/share", cifs, 1), 0);
    EXPECT_EQ(ToolCalls("tenvmount"), std::vector<std::string>{"--remove " + deep});
    EXPECT_EQ(TENVFSHasMountPoint("/volume1/share"), 0);
}

TEST_F(FsTest, MkdirPWalksThePath)
{
    // A regular file that later paths run into, in the middle or at the end.
    ASSERT_TRUE(WriteFile("/tmp/mk/file", "x"));
    struct Case {
        const char* path;
        int replace;
        int ret;
        int err;       // errno on failure
        int code;      // error code on failure
        size_t endAt;  // where the out position points
    };
    // endAt is the offset of the out position within the path. 13 is the end of both 13-character
    // successes. 12 stops right after /tmp/mk/file, the component that is not a folder. A file in
    // the middle gives ENOTDIR and a file at the end EEXIST, each with its own code. replace 1
    // puts a folder where the file was and carries on to 16, the end.
    const Case cases[] = {
        {"/tmp/mk/a/b/c", 0, 0, 0, 0, 13},
        {"/tmp/mk/a//d/", 0, 0, 0, 0, 13},
        {"/tmp/mk/file/x/y", 0, -1, ENOTDIR, TENV_ERR_NOT_DIR_MIDDLE, 12},
        {"/tmp/mk/file", 0, -1, EEXIST, TENV_ERR_NOT_DIR_LAST, 12},
        {"/tmp/mk/file/", 0, -1, EEXIST, TENV_ERR_NOT_DIR_LAST, 12},
        {"/tmp/mk/file/x/y", 1, 0, 0, 0, 16},
    };
    for (const Case& c : cases) {
        // errno and the error code are cleared each round, so a failure's values come from this
        // call.
        const char* end = nullptr;
        errno = 0;
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVFSMkdirP(c.path, &end, c.replace, -1, -1, -1), c.ret) << c.path;
        ASSERT_NE(end, nullptr) << c.path;
        EXPECT_EQ(static_cast<size_t>(end - c.path), c.endAt) << c.path;
        if (c.ret != 0) {
            EXPECT_EQ(errno, c.err) << c.path;
            EXPECT_EQ(TLIBCErrGet(), c.code) << c.path;
        } else {
            struct stat st;
            EXPECT_EQ(stat(c.path, &st), 0) << c.path;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.path;
        }
    }

    // Owner and mode: only directories made get them; an explicit mode is exact.
    mode_t old = umask(022);
    // uid 1000 and mode 0750 apply to own and deep, which this call makes; /tmp/mk/a already
    // existed and stays root's. gid -1 leaves the group as created, the effective gid.
    ASSERT_EQ(TENVFSMkdirP("/tmp/mk/a/own/deep", nullptr, 0, 1000, -1, 0750), 0);
    // umask returns the previous mask, so getting 022 back shows the call left the mask as it
    // found it.
    EXPECT_EQ(umask(022), 022u);  // restored
    struct stat st;
    ASSERT_EQ(stat("/tmp/mk/a/own/deep", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(st.st_uid, 1000u);
    EXPECT_EQ(st.st_gid, getegid());
    ASSERT_EQ(stat("/tmp/mk/a", &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    // Mode -1 leaves the umask in force: 0777 with 022 cleared is 0755.
    ASSERT_EQ(TENVFSMkdirP("/tmp/mk/umask", nullptr, 0, -1, -1, -1), 0);
    ASSERT_EQ(stat("/tmp/mk/umask", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    umask(old);

    TLIBCErrSetCode(0);
    // An empty path is refused with BAD_PARAM. The expected log lines are matched exactly as the
    // call writes them.
    EXPECT_EQ(TENVFSMkdirP("", nullptr, 0, -1, -1, -1), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(TENVFSMkdirP(nullptr, nullptr, 0, -1, -1, -1), -1);
    std::string log = SyslogText();
    EXPECT_TRUE(Contains(log, "Invaild Argument (((void *)0) != szPath)=[0]")) << log;
    EXPECT_TRUE(Contains(log, "Invaild Argument (0 != *szPath)=[0]")) << log;
}

// A folder made in a folder others can write is given its owner only when
// it is still the folder just made: whoever swaps it for a link to a file of
// root's between the make and the owner gets nothing.
TEST_F(FsTest, MkdirPOwnsOnlyTheFolderItMade)
{
    // A root-owned file of mode 0600 that must come through unchanged.
    ASSERT_TRUE(WriteFile("/tmp/shadow", "root:x:1::::::\n", 0600));
    ASSERT_EQ(mkdir("/tmp/share", 0777), 0);
    // chmod follows mkdir because the umask cuts mkdir's mode, and the folder must be writable by
    // all.
    ASSERT_EQ(chmod("/tmp/share", 0777), 0);
    // The rule stops the calling process once its mkdir of /tmp/share/new is done. That opens a
    // window between making the folder and setting its owner.
    KDouble::SetRules({"stop call=mkdir path=/tmp/share/new"});
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child exits 0 only when the call fails with TENV_ERR_MKDIR. _exit skips the exit
        // handlers the child inherited from the test process.
        _exit(TENVFSMkdirP("/tmp/share/new", nullptr, 0, 1024, 100, 0755) == -1 && TLIBCErrGet() == TENV_ERR_MKDIR ? 0
                                                                                                                   : 1);
    }
    // The child never stays stopped or unreaped, whatever fails here.
    qvxtest::ReapOnExit reap{pid, {}};
    int status = 0;
    std::vector<int> stopped;
    // Spins until KDouble reports a stopped process or the child has ended, so an early exit
    // cannot hang the test.
    while ((stopped = KDouble::Stopped()).empty() && waitpid(pid, &status, WNOHANG) == 0) {
    }
    ASSERT_EQ(stopped, std::vector<int>{pid}) << "ended before the folder was made: " << status;
    // While the child is stopped, the new folder is swapped for a link to the root file.
    ASSERT_EQ(rmdir("/tmp/share/new"), 0);
    ASSERT_EQ(symlink("/tmp/shadow", "/tmp/share/new"), 0);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Cleared so ReapOnExit does not wait again on a pid already reaped.
    reap.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the call did not refuse: " << status;
    struct stat st;
    // The root file's owner, group and mode are as written: the call did not change them through
    // the link.
    ASSERT_EQ(stat("/tmp/shadow", &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(FsTest, FullDirSizeCountsVisibleRegularFiles)
{
    // Expected total 43: a (10), sub/b (20), sub/deeper/d (3) and the link to a (10). The
    // dot-named file and folder, the fifo, the dangling link and the loop link add nothing.
    ASSERT_TRUE(WriteFile("/tmp/t/a", std::string(10, 'a')));
    ASSERT_TRUE(WriteFile("/tmp/t/.hidden", std::string(100, 'h')));
    ASSERT_TRUE(WriteFile("/tmp/t/sub/b", std::string(20, 'b')));
    ASSERT_TRUE(WriteFile("/tmp/t/sub/.dot/c", std::string(1000, 'c')));
    ASSERT_TRUE(WriteFile("/tmp/t/sub/deeper/d", std::string(3, 'd')));
    ASSERT_EQ(symlink("/tmp/t/a", "/tmp/t/link"), 0);    // counts as the file
    ASSERT_EQ(symlink("/tmp/t", "/tmp/t/sub/loop"), 0);  // never entered
    ASSERT_EQ(symlink("/tmp/nowhere", "/tmp/t/dangling"), 0);
    ASSERT_EQ(mkfifo("/tmp/t/sub/fifo", 0644), 0);
    // The working folder is set here so the check after the walk can show it was left unchanged.
    ASSERT_EQ(chdir("/volume1"), 0);
    EXPECT_EQ(TENVFSGetFullDirSize("/tmp/t"), 10u + 20u + 3u + 10u);
    // A trailing slash changes nothing.
    EXPECT_EQ(TENVFSGetFullDirSize("/tmp/t/"), 43u);
    char cwd[256];
    EXPECT_STREQ(getcwd(cwd, sizeof cwd), "/volume1");

    // A regular file and a missing path both give TENV_ERR_BAD_PATH, and the empty path gives
    // BAD_PARAM. Each returns 0.
    const std::pair<const char*, int> errors[] = {
        {"", TLIBC_ERR_BAD_PARAM}, {"/tmp/t/a", TENV_ERR_BAD_PATH}, {"/tmp/none", TENV_ERR_BAD_PATH}};
    for (const auto& [path, code] : errors) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVFSGetFullDirSize(path), 0u) << path;
        EXPECT_EQ(TLIBCErrGet(), code) << path;
    }
    ASSERT_EQ(chdir("/"), 0);
}

TEST(FsTypeNames, NamesBitsAndMasks)
{
    // Each known name has a single power-of-two bit. Matching is case-sensitive, so EXT4 gives 0,
    // like the unknown xfs and null.
    const std::pair<const char*, int> bits[] = {{"reiserfs", 1}, {"vfat", 2}, {"ext4", 8}, {"hfsplus", 64},
                                                {"udf", 256},    {"xfs", 0},  {"EXT4", 0}, {nullptr, 0}};
    for (const auto& [name, bit] : bits) {
        EXPECT_EQ(TENVFSTypeNameToBit(name), bit) << (name ? name : "NULL");
    }
    struct Mask {
        int type, mask, want;
    };
    // The test gives 1 when the type's bit is set in the mask and 0 when it is not, as with type 6
    // and 0x40 or type 0 and 1. Types 7, 8 and -1 give -1 whatever the mask, even 0xFFFF or 0x100.
    const Mask masks[] = {{0, 1, 1},       {1, 1, 0},  {6, 0x40, 1},   {3, 0, 0},  {2, 0xFF, 1},
                          {7, 0xFFFF, -1}, {7, 0, -1}, {8, 0x100, -1}, {-1, 1, -1}};
    for (const Mask& m : masks) {
        EXPECT_EQ(TENVFSTypeMaskTest(m.type, m.mask), m.want) << m.type << " " << m.mask;
    }
    // Ids: iso9660 is 7, reiserfs 0, and a name outside the table -1.
    EXPECT_EQ(TENVFSGetFSIdByName("iso9660"), 7);
    EXPECT_EQ(TENVFSGetFSIdByName("reiserfs"), 0);
    EXPECT_EQ(TENVFSGetFSIdByName("btrfs"), -1);
}

// A 2 KiB image whose superblock area holds what the case says.
std::string Superblock(uint16_t at1024, uint16_t magicAt56, uint32_t incompatAt96)
{
    std::string img(2048, '\0');
    // Writes n bytes of v at offset at, lowest byte first.
    auto le = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            img[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    // Offsets 1024, 1080 and 1120: a 16-bit value at the start of the second KiB, a 16-bit value
    // 56 bytes in, and a 32-bit value 96 bytes in.
    le(1024, at1024, 2);
    le(1024 + 56, magicAt56, 2);
    le(1024 + 96, incompatAt96, 4);
    return img;
}

TEST_F(FsTest, ExtTypeFromTheSuperblock)
{
    ASSERT_TRUE(qvxtest::MakeImage("/tmp/real2.img", 2 * kMiB, "ext2"));
    ASSERT_TRUE(qvxtest::MakeImage("/tmp/real4.img", 2 * kMiB, "ext4"));
    // The two ext images differ only in the 32-bit field, which moves the answer from 2 to 3.
    ASSERT_TRUE(WriteFile("/tmp/ext2.img", Superblock(0, 0xEF53, 0x0002)));
    ASSERT_TRUE(WriteFile("/tmp/ext4.img", Superblock(0, 0xEF53, 0x02C2)));
    // hfsplus.img sets only the value at 1024; hfsx.img sets it and the ext fields as well.
    ASSERT_TRUE(WriteFile("/tmp/hfsplus.img", Superblock(0x2B48, 0, 0)));
    ASSERT_TRUE(WriteFile("/tmp/hfsx.img", Superblock(0x5848, 0xEF53, 0x40)));
    ASSERT_TRUE(WriteFile("/tmp/zero.img", std::string(2048, '\0')));
    // 1100 bytes end before the 32-bit field at 1120, giving the read error rather than a type.
    ASSERT_TRUE(WriteFile("/tmp/short.img", std::string(1100, '\0')));
    struct Case {
        const char* path;
        int any, extOnly, code;
    };
    // any is TENVFSGetExtType's answer. It also reads the value at 1024 and prefers it, so hfsx
    // gives 6 there. extOnly reads only the ext fields, so hfsx gives 3 and hfsplus -1. code is
    // the error after the ext-only call: the kernel-call code for an unrecognised area, READ for a
    // short file, OPEN for a missing one.
    const Case cases[] = {
        {"/tmp/real2.img", 2, 2, 0},
        {"/tmp/real4.img", 3, 3, 0},
        {"/tmp/ext2.img", 2, 2, 0},
        {"/tmp/ext4.img", 3, 3, 0},
        {"/tmp/hfsplus.img", 6, -1, TLIBC_ERR_KERNEL_CALL},
        {"/tmp/hfsx.img", 6, 3, 0},
        {"/tmp/zero.img", -1, -1, TLIBC_ERR_KERNEL_CALL},
        {"/tmp/short.img", -1, -1, TLIBC_ERR_READ},
        {"/tmp/none.img", -1, -1, TLIBC_ERR_OPEN},
    };
    for (const Case& c : cases) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVFSGetExtType(c.path), c.any) << c.path;
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVFSGetExtOnlyType(c.path), c.extOnly) << c.path;
        EXPECT_EQ(TLIBCErrGet(), c.code) << c.path;
    }
    EXPECT_EQ(TENVFSGetExtType(nullptr), -1);
    EXPECT_EQ(TENVFSGetExtTypeByPath(nullptr), -1);
    std::string log = SyslogText();
    EXPECT_TRUE(Contains(log, "Invaild Argument (((void *)0) != szDevPath)")) << log;
    EXPECT_TRUE(Contains(log, "Invaild Argument (((void *)0) != szFSPath)")) << log;
}

TEST_F(FsTest, Rs2FsMarkerAtSector128)
{
    // 130 sectors, so sector 128 exists in full; the marker goes at byte 52 of it.
    std::string disk(130 * 512, '\0');
    qvxtest::LoopDevice sdr, sds, sdt;
    ASSERT_TRUE(WriteFile("/tmp/sdr.img", disk));
    ASSERT_TRUE(sdr.Attach("/tmp/sdr.img", "/dev/sdr"));
    // sds gets the nine-byte marker; sdt differs in its last byte; sdr holds none.
    disk.replace(128 * 512 + 52, 9, "TeNvRs2Fs");
    ASSERT_TRUE(WriteFile("/tmp/sds.img", disk));
    ASSERT_TRUE(sds.Attach("/tmp/sds.img", "/dev/sds"));
    disk.replace(128 * 512 + 52, 9, "TeNvRs2F!");
    ASSERT_TRUE(WriteFile("/tmp/sdt.img", disk));
    ASSERT_TRUE(sdt.Attach("/tmp/sdt.img", "/dev/sdt"));
    // A bare name and the /dev/ path are both accepted. sdu, a device that does not exist, answers
    // 0 like one without the marker.
    EXPECT_EQ(TENVFSIsRs2Fs("sds"), 1);
    EXPECT_EQ(TENVFSIsRs2Fs("/dev/sds"), 1);
    EXPECT_EQ(TENVFSIsRs2Fs("sdr"), 0);
    EXPECT_EQ(TENVFSIsRs2Fs("sdt"), 0);
    EXPECT_EQ(TENVFSIsRs2Fs("sdu"), 0);
}

TEST_F(FsTest, VolPathToDevPathTakesWholeComponents)
{
    // /volume10 is a tmpfs reporting /dev/md10, and /volume1 is a string prefix of it, which the
    // first case checks.
    MountTmpfs("/volume10", "/dev/md10");
    mkdir("/volume10/dir", 0755);
    mkdir("/volume1/dir", 0755);
    ASSERT_EQ(symlink("/volume10/dir", "/tmp/link"), 0);
    struct Case {
        const char* path;
        int ret;
        const char* dev;
    };
    // The link resolves to /volume10/dir, and a /dev path comes back as given. /tmp belongs to no
    // volume, and a missing path fails.
    const Case cases[] = {
        {"/volume10/dir", 0, "/dev/md10"},  // not /volume1's device, though it comes first
        {"/volume10", 0, "/dev/md10"},     {"/volume1/dir", 0, "/dev/md2"}, {"/volume1", 0, "/dev/md2"},
        {"/tmp/link", 0, "/dev/md10"},     {"/dev/sdb3", 0, "/dev/sdb3"},   {"/tmp", -1, ""},
        {"/volume1/missing", -1, ""},
    };
    for (const Case& c : cases) {
        char dev[64] = "";
        EXPECT_EQ(TENVFSVolPathToDevPath(c.path, dev, sizeof dev), c.ret) << c.path;
        if (c.ret == 0) {
            EXPECT_STREQ(dev, c.dev) << c.path;
        }
    }
    // Five bytes cannot hold /dev/md10 and its terminator, ten bytes, so the call returns -1.
    char tiny[5];
    EXPECT_EQ(TENVFSVolPathToDevPath("/volume10/dir", tiny, sizeof tiny), -1);
    TLIBCErrSetCode(0);
    char dev[64];
    EXPECT_EQ(TENVFSVolPathToDevPath("/volume1/missing", dev, sizeof dev), -1);
    // A missing path under a volume ends with the CHILD code.
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_CHILD);
}

TEST_F(FsTest, MkfsProgressFile)
{
    // File names follow the device: /dev/vg1/volume_1 becomes mkfs.progress.vg1.volume_1, and
    // /dev/md2 becomes mkfs.progress.md2. Values beyond 32 bits must come back whole.
    ASSERT_TRUE(WriteFile("/tmp/mkfs.progress.vg1.volume_1", "1234/5678\n"));
    ASSERT_TRUE(WriteFile("/tmp/mkfs.progress.md2", "5000000000/9000000000"));
    ASSERT_TRUE(WriteFile("/tmp/mkfs.progress.md4", "garbage\n"));
    struct Case {
        const char* dev;
        int ret;
        uint64_t done, total;
        int code;
    };
    // md3 has no file, giving TENV_ERR_NO_PROGRESS, and md4's unparsable file gives
    // TLIBC_ERR_FILE_TIME. On either failure done and total stay 0.
    const Case cases[] = {
        {"/dev/vg1/volume_1", 0, 1234, 5678, 0},
        {"/dev/md2", 0, 5000000000ull, 9000000000ull, 0},
        {"/dev/md3", -1, 0, 0, TENV_ERR_NO_PROGRESS},
        {"/dev/md4", -1, 0, 0, TLIBC_ERR_FILE_TIME},
    };
    for (const Case& c : cases) {
        uint64_t done = 0;
        uint64_t total = 0;
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVFSMkfsStatusGet(c.dev, &done, &total), c.ret) << c.dev;
        EXPECT_EQ(done, c.done) << c.dev;
        EXPECT_EQ(total, c.total) << c.dev;
        EXPECT_EQ(TLIBCErrGet(), c.code) << c.dev;
    }
    // What the file holds stays out of the log when it does not parse.
    EXPECT_TRUE(Contains(SyslogText(), "Failed to sscanf a line of 7 bytes from file: /tmp/mkfs.progress.md4"));
    // The expected log line counts 7 bytes, garbage without its newline, while the text itself
    // must not appear.
    EXPECT_FALSE(Contains(SyslogText(), "garbage"));
}

// A process named resize2fs (this machine's sleep) for the given seconds,
// reaped by a thread of its own as soon as it ends: a zombie would still be
// listed by ps.
class Resizer {
public:
    explicit Resizer(int seconds)
    {
        // Copies sleep under the name resize2fs so the process list shows a resizer. If the copy
        // fails, pid_ stays -1 and Started reports false.
        if (!ApplianceTest::WriteFile("/tmp/bin/resize2fs", ApplianceTest::ReadFile("/bin/sleep"), 0755)) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            std::string s = std::to_string(seconds);
            // The argument is the sleep length in seconds; 127 marks a failed exec.
            execl("/tmp/bin/resize2fs", "resize2fs", s.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ > 0) {
            // The reaper waits at once, so the ended process leaves no zombie. reaped_ is atomic
            // because the test thread reads it.
            reaper_ = std::thread([this] {
                waitpid(pid_, nullptr, 0);
                reaped_ = true;
            });
        }
    }
    ~Resizer()
    {
        // Kills a child that still runs so the reaper's waitpid returns, then joins the thread,
        // which must happen before the std::thread is destroyed.
        if (pid_ > 0) {
            if (!reaped_) {
                kill(pid_, SIGKILL);
            }
            reaper_.join();
        }
    }
    bool Started() const { return pid_ > 0; }
    // Only sends SIGKILL; the reaper records the end and the destructor joins.
    void Stop()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
        }
    }

private:
    // -1 until the fork, 0 in the child, which execs, and positive in the parent.
    pid_t pid_ = -1;
    std::atomic<bool> reaped_{false};
    std::thread reaper_;
};

TEST_F(FsTest, ExpandProgressWhileTheResizerRuns)
{
    // A FIFO planted at the progress file's name is no answer and no wait for
    // good: the call asks again until root's own file stands there.
    const char* file = "/tmp/resize2fs.progress.vg1.volume_1";
    // A FIFO rather than a file stands at the progress name the device maps to.
    ASSERT_EQ(mkfifo(file, 0666), 0);
    float percent = -1;
    {
        Resizer resizer(30);
        ASSERT_TRUE(resizer.Started());
        // The call runs on its own thread because it keeps retrying while the FIFO stands.
        std::thread call([&] { EXPECT_EQ(TENVFSExpandProgress("/dev/vg1/volume_1", &percent), 0); });
        bool refused = false;
        // Polls the syslog up to 300 times, 100 ms apart: 30 seconds, the resizer's lifetime.
        for (int i = 0; i < 300 && !refused; ++i) {
            refused = Contains(SyslogText(), std::string(file) + " is not a regular file");
            if (!refused) {
                usleep(100 * 1000);
            }
        }
        EXPECT_TRUE(refused);
        if (!refused) {
            // A reader stuck in the FIFO's open is let go, with no percent.
            qvx::Fd writer(open(file, O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            EXPECT_TRUE(writer && write(writer.get(), "0", 1) == 1);
        }
        // The file is written aside and renamed in, so the call never reads a half-written file at
        // that name.
        EXPECT_TRUE(WriteFile("/tmp/resize2fs.progress.new", "42.5"));
        EXPECT_EQ(rename("/tmp/resize2fs.progress.new", file), 0);
        call.join();
        // The 42.5 in the file comes back as the percent.
        EXPECT_FLOAT_EQ(percent, 42.5f);
    }
    // An illegal value is no answer; once the resizer is gone for five checks
    // the call gives up.
    // The resizer ends only once the call has read the illegal value, however
    // slowly a loaded machine lists processes.
    ASSERT_TRUE(WriteFile("/tmp/resize2fs.progress.vg1.volume_1", "-3"));
    // This resizer lives 120 s, matching the 1200 polls of 100 ms below.
    Resizer resizer(120);
    ASSERT_TRUE(resizer.Started());
    int ret = 0;
    std::thread call([&] { ret = TENVFSExpandProgress("/dev/vg1/volume_1", &percent); });
    bool illegal = false;
    for (int i = 0; i < 1200 && !illegal; ++i) {
        illegal = Contains(SyslogText(), "percent is illegal after fget and atof");
        if (!illegal) {
            usleep(100 * 1000);
        }
    }
    // Killing the resizer after the illegal value is logged lets the call see it gone and give up.
    // The percent is 0 on that failure.
    resizer.Stop();
    call.join();
    EXPECT_TRUE(illegal);
    EXPECT_EQ(ret, -1);
    EXPECT_FLOAT_EQ(percent, 0.0f);
}

// A user's command line that prints a whole ps line of a running resizer
// (under init's pid) is no resizer: with a progress file left from an
// earlier run, the call gives up after its absent checks while that process
// lives, and reports no percent.
TEST_F(FsTest, ExpandProgressTakesNoForgedResizerLine)
{
    // The user's process has a command line whose newline and text look like a ps line for pid 1
    // running resize2fs.
    qvxtest::UserProcess user("x\n    1 root 1234 S    resize2fs -p /dev/md2");
    ASSERT_TRUE(WriteFile("/tmp/resize2fs.progress.vg1.volume_1", "42.5"));
    EXPECT_EQ(InChild([] {
                  // alarm ends the child after 120 seconds if the call never returns, so the test
                  // fails rather than hangs.
                  alarm(120);
                  float percent = -1;
                  return TENVFSExpandProgress("/dev/vg1/volume_1", &percent) == -1 && percent == 0.0f ? 0 : 1;
              }),
              0);
    // kill with signal 0 only checks that the process still exists: the call gave up while the
    // forged line was present.
    EXPECT_EQ(kill(user.pid(), 0), 0) << "the user's process lived throughout";
}

}  // namespace
