// S.M.A.R.T. commands through both driver interfaces, identity strings, the
// temperature and the disk record, against the kernel double's disk models:
// every command's registers are checked in the double's record.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "ata.h"
#include "core/err.h"
#include "kdouble.h"
#include "md.h"
#include "qvx/raii.h"
#include "space.h"
#include "storage/disk_info.h"
#include "storage/smart.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::AtaSim;
using qvxtest::KDouble;
using qvxtest::KdRecord;

const std::vector<std::string> kDisk = {"model=WD20EFRX", "serial=WD-WCC4N0000001", "firmware=82.00A82", "enabled=1",
                                        "power=0x80",     "attrs=194:38/0/15"};

// Fixture for the S.M.A.R.T. commands: every test starts with sda modelled from kDisk and with an
// empty kernel-double record.
class SmartTest : public ApplianceTest {
protected:
    // The base SetUp runs first so the appliance exists before sda is remodelled. Records are
    // cleared last, so the setup's own ioctls never show up in DiskCommands.
    void SetUp() override
    {
        ApplianceTest::SetUp();
        AtaSim::Model("sda", kDisk);
        KDouble::ClearRecords();
    }

    // Keeps only the ioctl records made on /dev/sda, in the order they were made. Because of that
    // order, front() is a command's first ioctl and back() is its last.
    static std::vector<KdRecord> DiskCommands()
    {
        std::vector<KdRecord> out;
        for (auto& r : KDouble::Records("ioctl")) {
            if (r.path == "/dev/sda") {
                out.push_back(r);
            }
        }
        return out;
    }

    // Formats a record as "REQUEST cmd/sector/features/count", for example "HDIO_DRIVE_CMD
    // 176/0/208/1". A record without these keys gives empty fields, which is why a bare identity
    // request reads "HDIO_GET_IDENTITY ///".
    static std::string Regs(const KdRecord& r)
    {
        return r.request + " " + r.Key("cmd") + "/" + r.Key("sector") + "/" + r.Key("features") + "/" + r.Key("count");
    }
};

struct CommandCase {
    int code;
    std::string regs;  // command/sector/features/count, decimal
};

// Each code's registers through both interfaces, with the Marvell framing.
TEST_F(SmartTest, CommandRegistersThroughBothInterfaces)
{
    // Code 5 is left out here because the two interfaces treat it differently; it is checked in
    // IdleSendsTheTimerOnlyOnTheMarvellDriver.
    const CommandCase cases[] = {
        {0, "176/1/216/0"}, {1, "176/0/208/1"}, {2, "176/1/209/1"}, {3, "176/6/213/1"},
        {4, "229/0/0/0"},   {6, "224/0/0/0"},   {7, "236/0/0/1"},
    };
    // The driver name is set before SmartCommandInterfaceGet is called, because that call picks
    // the interface from the driver name: "mvSata" selects the Marvell one and "ahci" selects the
    // ATA one.
    for (bool marvell : {false, true}) {
        AtaSim::Driver("sda", marvell ? "mvSata\n" : "ahci\n");
        ASSERT_EQ(SmartCommandInterfaceGet("/dev/sda"), marvell ? marvell_command_interface : ata_command_interface);
        qvx::Fd fd(open("/dev/sda", O_RDONLY | O_NONBLOCK));
        ASSERT_TRUE(fd);
        SmartCommandInterface command = SmartCommandInterfaceGet("/dev/sda");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.code) + (marvell ? " marvell" : " ata"));
            // Clearing per case makes rec hold only this code's ioctls, so front() and back()
            // belong to the same command.
            KDouble::ClearRecords();
            unsigned char buf[512] = {};
            ASSERT_EQ(command(fd.get(), c.code, buf), 0);
            auto rec = DiskCommands();
            // Both interfaces must put the same four registers on the disk. Only the request that
            // carries them differs.
            std::string want = marvell ? "SCSI_IOCTL_SEND_COMMAND " + c.regs : "HDIO_DRIVE_CMD " + c.regs;
            ASSERT_FALSE(rec.empty());
            EXPECT_EQ(Regs(rec.back()), want);
            if (marvell) {
                // The two lengths are joined into one string before comparing, so a single check
                // covers the input and output lengths of the Marvell packet.
                EXPECT_EQ(rec.back().Key("inlen") + rec.back().Key("outlen"), "540540");
                EXPECT_EQ(rec.back().Key("b0") + "," + rec.back().Key("b4"), "12,6");
            }
            if (c.code == 4) {
                EXPECT_EQ(buf[0], 0x80);  // the power mode
            }
            if (c.code == 7) {
                // Bytes 20 to 23 of the identity hold the start of the serial with each byte pair
                // swapped. kDisk's "WD-W" therefore reads "DWW-".
                EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + 20, 4), "DWW-");  // swapped pairs
                // On ATA the identity is first requested with HDIO_GET_IDENTITY, which carries no
                // registers, before the drive command; on Marvell the first record must carry the
                // same registers as the last.
                EXPECT_EQ(Regs(rec.front()), marvell ? Regs(rec.back()) : "HDIO_GET_IDENTITY ///");
            }
        }
        unsigned char buf[512] = {};
        EXPECT_EQ(command(fd.get(), 9, buf), 0) << "the probe's EINVAL is success";
        // Codes outside the handled range, here 10 and -1, fail with -1.
        EXPECT_EQ(command(fd.get(), 10, buf), -1);
        EXPECT_EQ(command(fd.get(), -1, buf), -1);
    }
}

TEST_F(SmartTest, IdleSendsTheTimerOnlyOnTheMarvellDriver)
{
    qvx::Fd fd(open("/dev/sda", O_RDONLY | O_NONBLOCK));
    unsigned char buf[512] = {0x2A};
    // Code 5 is rejected by the ATA interface before any ioctl is made. The Marvell interface
    // sends command 227 and takes the count from buf[0]: 0x2A gives 42.
    EXPECT_EQ(ata_command_interface(fd.get(), 5, buf), -1);
    EXPECT_TRUE(DiskCommands().empty());
    EXPECT_EQ(marvell_command_interface(fd.get(), 5, buf), 0);
    EXPECT_EQ(Regs(DiskCommands().back()), "SCSI_IOCTL_SEND_COMMAND 227/0/0/42");
}

// Only the ATA interface sets the disk error code.
TEST_F(SmartTest, FailedCommandSetsTheCodeOnlyOnTheAtaInterface)
{
    // Every ioctl on /dev/sda now fails with EIO, so both interfaces take their error path.
    KDouble::AddRule("fail call=ioctl path=/dev/sda errno=EIO");
    qvx::Fd fd(open("/dev/sda", O_RDONLY | O_NONBLOCK));
    unsigned char buf[512] = {};
    // The error code is reset first, so the check on the next lines shows that the Marvell failure
    // leaves it untouched.
    TLIBCErrSet(0, "", 0);
    EXPECT_EQ(marvell_command_interface(fd.get(), 1, buf), -1);
    EXPECT_EQ(TLIBCErrGet(), 0);
    EXPECT_NE(SyslogText().find("marvell ioctl SCSI_IOCTL_SEND_COMMAND error"), std::string::npos);
    EXPECT_EQ(ata_command_interface(fd.get(), 1, buf), -1);
    // The ATA interface records 0x6C00 as the error code for the same failure.
    EXPECT_EQ(TLIBCErrGet(), 0x6C00);
}

TEST_F(SmartTest, DriverNameMatchesOnlyAWholeLine)
{
    // A name with or without a trailing newline matches; any longer name, shorter name or other
    // driver does not. An empty file gives 0, not an error.
    const std::pair<std::string, int> cases[] = {
        {"mvSata\n", 1}, {"mvSata", 1}, {"\n", 0}, {"", 0}, {"mvSata2\n", 0}, {"mvSat\n", 0}, {"ahci\n", 0},
    };
    for (const auto& [text, want] : cases) {
        AtaSim::Driver("sda", text);
        EXPECT_EQ(TENVDiskIsMvSocDriver("/dev/sda"), want) << "[" << text << "]";
        // The bare name "sda" resolves the same way as "/dev/sda".
        EXPECT_EQ(TENVDiskIsMvSocDriver("sda"), want) << "[" << text << "]";
    }
    // A disk with no driver entry returns -1 and logs the failed lookup.
    EXPECT_EQ(TENVDiskIsMvSocDriver("/dev/sdq"), -1);
    EXPECT_NE(SyslogText().find("Can't get sata chip name from pattern"), std::string::npos);
    EXPECT_EQ(TENVDiskIsMvSocDriver(nullptr), -1);
}

// The profile's driver: the Marvell one on the flash appliances.
TEST_F(SmartTest, ProfileDisksAnswerWithTheirIdentity)
{
    // The empty model plus ResetAppliance leave sda as the profile defines it. The expected
    // identity and temperature below are what that profile's disk answers.
    AtaSim::Model("sda", {});
    ResetAppliance();
    // Only the bootdev profile uses a non-Marvell driver.
    EXPECT_EQ(TENVDiskIsMvSocDriver("/dev/sda"), Profile() == "bootdev" ? 0 : 1);
    char firm[64], serial[64];
    ASSERT_EQ(SmartFirmAndSerialRead("/dev/sda", firm, sizeof firm, serial, sizeof serial), 0);
    EXPECT_STREQ(serial, "WD-WCC4N0000001");
    EXPECT_STREQ(firm, "82.00A82");
    EXPECT_EQ(TENVDiskTemperatureGet("/dev/sda"), 38);
}

// attrs lists attribute ids with their raw bytes; state is written to the device state file.
struct TempCase {
    std::string attrs;
    std::string state;
    int want;
};

TEST_F(SmartTest, TemperatureFromAttribute194Else190)
{
    // 194 wins over 190 when both are present (30 and 44 give 44). 255 reads as 0, while 200 is
    // passed through unchanged. With neither attribute, or with an offline disk, the result is -1.
    const TempCase cases[] = {
        {"194:38/0/15", "running", 38}, {"194:255", "running", 0},        {"194:200", "running", 200},
        {"190:41/9", "running", 41},    {"190:30,194:44", "running", 44}, {"9:100/2", "running", -1},
        {"194:38", "offline", -1},      {"194:38", "running\n", 38},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attrs + " " + c.state);
        std::vector<std::string> model = kDisk;
        // Only the attrs entry, the last one in kDisk, is replaced; the other keys stay as they
        // are.
        model.back() = "attrs=" + c.attrs;
        AtaSim::Model("sda", model);
        // A newline is always appended, so the "running\n" case writes two newlines and must still
        // count as running.
        ASSERT_TRUE(WriteFile("/sys/block/sda/device/state", c.state + "\n"));
        KDouble::ClearRecords();
        EXPECT_EQ(TENVDiskTemperatureGet("/dev/sda"), c.want);
        if (c.state == "offline") {
            EXPECT_TRUE(DiskCommands().empty()) << "an offline disk is never asked";
        }
    }
    KDouble::ClearRecords();
    // Unlike the driver check, the temperature needs the /dev/ path: "sda" gives -1 and, like
    // nullptr, sends no command.
    EXPECT_EQ(TENVDiskTemperatureGet("sda"), -1);
    EXPECT_EQ(TENVDiskTemperatureGet(nullptr), -1);
    EXPECT_TRUE(DiskCommands().empty());
}

TEST_F(SmartTest, RawValueIsTheFirstByteForTemperaturesElseSixBytes)
{
    // Each case gives an attribute id, its six raw bytes, the expected value and its decimal text.
    struct {
        unsigned char id;
        unsigned char raw[6];
        int64_t want;
        std::string text;
    } cases[] = {
        {194, {38, 0, 15, 0, 0, 0}, 38, "38"},
        {190, {255, 1, 0, 0, 0, 0}, 255, "255"},
        {9, {1, 2, 3, 4, 5, 6}, 0x060504030201LL, "6618611909121"},
        {5, {0, 0, 0, 0, 0, 0}, 0, "0"},
    };
    for (const auto& c : cases) {
        // The attribute id goes in byte 0 and the six raw bytes start at byte 5. The bytes in
        // between only need to be present.
        unsigned char entry[12] = {c.id, 0x32, 0, 100, 100};
        memcpy(entry + 5, c.raw, 6);
        char text[32] = {};
        // For ids 194 and 190 only the first raw byte counts. Other ids read all six bytes
        // little-endian: 1..6 gives 0x060504030201, which is 6618611909121.
        EXPECT_EQ(SmartAttribRawValueParse(text, entry), c.want);
        EXPECT_EQ(std::string(text), c.text);
    }
    char text[32];
    // A null text buffer or a null entry returns -1.
    EXPECT_EQ(SmartAttribRawValueParse(nullptr, reinterpret_cast<const unsigned char*>(text)), -1);
    EXPECT_EQ(SmartAttribRawValueParse(text, nullptr), -1);
}

struct SerialCase {
    std::vector<std::string> model;  // keys beside the defaults
    std::string fail;                // a control rule, or ""
    // The size passed for the serial buffer. 20 is the smallest size accepted, as the calls after
    // the loop show.
    int cbSerial;
    int result;
    std::string serial, firm;
};

TEST_F(SmartTest, SerialAndFirmwareFromTheIdentity)
{
    // The cases check that leading spaces are dropped and that a missing checksum is accepted but
    // a bad one is not. A 20-byte buffer keeps 19 characters plus the terminator. A packet device
    // is still read through its packet identify. A failed enable on a disabled disk, or a failed
    // IDENTIFY (236), returns -1.
    const SerialCase cases[] = {
        {{"serial=  WD-123"}, "", 64, 0, "WD-123", "82.00A82"},
        {{"serial=WD-123", "checksum=none"}, "", 64, 0, "WD-123", "82.00A82"},
        {{"checksum=bad"}, "", 64, -1, "", ""},
        {{"serial=ABCDEFGHIJKLMNOPQRST"}, "", 20, 0, "ABCDEFGHIJKLMNOPQRS", "82.00A82"},
        {{"serial=ABCDEFGHIJKLMNOPQRST"}, "", 64, 0, "ABCDEFGHIJKLMNOPQRST", "82.00A82"},
        // The identity request fails, so IDENTIFY DEVICE goes first, is
        // aborted by the packet device, and the packet identify answers.
        {{"packet=1"}, "fail call=ioctl req=HDIO_GET_IDENTITY errno=EIO", 64, 0, "WD-WCC4N0000001", "82.00A82"},
        {{"packet=1"}, "", 64, 0, "WD-WCC4N0000001", "82.00A82"},
        {{"enabled=0"}, "fail call=ioctl req=HDIO_DRIVE_CMD features=216 errno=EIO", 64, -1, "", ""},
        {{}, "fail call=ioctl req=HDIO_DRIVE_CMD cmd=236 errno=EIO", 64, -1, "", ""},
    };
    AtaSim::Driver("sda", "ahci\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model.empty() ? c.fail : c.model[0]);
        std::vector<std::string> model = kDisk;
        model.insert(model.end(), c.model.begin(), c.model.end());
        AtaSim::Model("sda", model);
        // SetRules replaces the previous case's rule; an empty list leaves no failure active.
        KDouble::SetRules(c.fail.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.fail});
        // The firmware buffer is always 8 bytes, so the expected firmware is cut to its first 7
        // characters.
        char firm[8] = "x", serial[64] = "x";
        EXPECT_EQ(SmartFirmAndSerialRead("/dev/sda", firm, 8, serial, c.cbSerial), c.result);
        if (c.result == 0) {
            EXPECT_EQ(std::string(serial), c.serial);
            EXPECT_EQ(std::string(firm), c.firm.substr(0, 7));
        }
    }
    char buf[64];
    // A firmware buffer under 8 bytes or a serial buffer under 20 is refused, and so is a disk
    // path that does not exist.
    EXPECT_EQ(SmartFirmAndSerialRead("/dev/sda", buf, 7, buf, 64), -1);
    EXPECT_EQ(SmartFirmAndSerialRead("/dev/sda", buf, 8, buf, 19), -1);
    EXPECT_EQ(SmartFirmAndSerialRead("/dev/nodisk", buf, 8, buf, 20), -1);
}

TEST_F(SmartTest, ChecksumFailureIsLoggedWithoutLocation)
{
    AtaSim::Model("sda", {"serial=X", "checksum=bad"});
    char firm[8], serial[20];
    EXPECT_EQ(SmartFirmAndSerialRead("/dev/sda", firm, 8, serial, 20), -1);
    std::string log = SyslogText();
    EXPECT_NE(log.find("Read identify failed"), std::string::npos);
    EXPECT_NE(log.find("AtaSmartFirmAndSerialRead fail"), std::string::npos);
}

// With S.M.A.R.T. disabled, the first value read (208) is followed by an enable (216), a second
// value read, and then the thresholds read (209).
TEST_F(SmartTest, DataReadEnablesAndRetriesAndChecksThresholds)
{
    std::vector<std::string> off = kDisk;
    off.push_back("enabled=0");
    AtaSim::Model("sda", off);
    AtaSim::Driver("sda", "ahci\n");
    unsigned char data[512] = {}, thresh[512] = {};
    ASSERT_EQ(SmartDataRead("/dev/sda", data, thresh), 0);
    std::vector<std::string> regs;
    for (const auto& r : DiskCommands()) {
        regs.push_back(Regs(r));
    }
    EXPECT_EQ(regs, (std::vector<std::string>{"HDIO_DRIVE_CMD 176/0/208/1", "HDIO_DRIVE_CMD 176/1/216/0",
                                              "HDIO_DRIVE_CMD 176/0/208/1", "HDIO_DRIVE_CMD 176/1/209/1"}));
    // The first attribute entry starts at byte 2 of the data, so its raw first byte sits at 2 + 5
    // = 7.
    EXPECT_EQ(data[2], 194);
    EXPECT_EQ(data[7], 38);
    EXPECT_EQ(thresh[2], 194);

    // Replacing the "enabled=0" entry leaves the disk enabled again, so only the thresholds read
    // can fail.
    off.back() = "thresholds=bad";
    AtaSim::Model("sda", off);
    EXPECT_EQ(SmartDataRead("/dev/sda", data, thresh), -1);
    EXPECT_NE(SyslogText().find("read threshhold /dev/sda fail"), std::string::npos);
    // A null thresholds buffer skips that read, so the same disk now succeeds.
    EXPECT_EQ(SmartDataRead("/dev/sda", data, nullptr), 0);

    // AddRule keeps earlier rules and makes every value read (features 208) fail.
    KDouble::AddRule("fail call=ioctl path=/dev/sda features=208 errno=EIO");
    EXPECT_EQ(SmartDataRead("/dev/sda", data, nullptr), -1);
    EXPECT_NE(SyslogText().find("read value /dev/sda fail"), std::string::npos);
    EXPECT_EQ(SmartDataRead(nullptr, data, nullptr), -1);
}

// ---- the disk record ----

class DiskInfoTest : public ApplianceTest {};

TEST_F(DiskInfoTest, PartitionPathGivesTheWholeDisk)
{
    // A 4 MiB disk, 4 << 20 = 4194304 bytes, which info->size must report exactly.
    auto sdc = qvxtest::MakeDisk("/dev/sdc", 4 << 20);
    qvxtest::MdSim::Disk("sdc", 8192);
    DISK_INFO* info = nullptr;
    // A partition path is reduced to its whole disk, and the partition number is kept in
    // place.partNum.
    ASSERT_EQ(TENVDiskInfoGet("/dev/sdc3", &info), 1);
    EXPECT_STREQ(info->szDevPath, "/dev/sdc");
    EXPECT_EQ(info->place.partNum, 3);
    EXPECT_EQ(info->place.diskIndex, 3);
    EXPECT_EQ(info->size, 4u << 20);
    EXPECT_STREQ(info->szModel, "WD20EFRX-68EUZN0");
    EXPECT_EQ(info->temperature, -1) << "a disk without a S.M.A.R.T. answer";
    TENVDiskInfoFree(info);

    info = nullptr;
    // A bare name is accepted; the whole disk has partNum 0, and sda's S.M.A.R.T. answer gives a
    // temperature of 38.
    ASSERT_EQ(TENVDiskInfoGet("sda", &info), 1);
    EXPECT_STREQ(info->szDevPath, "/dev/sda");
    EXPECT_EQ(info->place.partNum, 0);
    EXPECT_EQ(info->temperature, 38);
    TENVDiskInfoFree(info);
    // Freeing nullptr must be accepted.
    TENVDiskInfoFree(nullptr);
}

TEST_F(DiskInfoTest, MissingDiskGivesZeroAndLogsNothing)
{
    // A block node of a driver this kernel does not have at a USB port's
    // name: open says ENXIO, as an empty card-reader slot does.
    ASSERT_EQ(mknod("/dev/sdr", S_IFBLK | 0600, makedev(240, 7)), 0);
    // info stays nullptr and the return is 0; the log is compared before and after to show that
    // nothing was written for the absent disk.
    DISK_INFO* info = nullptr;
    std::string before = SyslogText();
    EXPECT_EQ(TENVDiskInfoGet("/dev/sdr1", &info), 0);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(SyslogText(), before);
    // A node that cannot be opened and a path that does not exist both give 0, a present disk
    // gives 1, and nullptr gives -1.
    EXPECT_EQ(TENVDiskIsExist("/dev/sdr"), 0);
    EXPECT_EQ(TENVDiskIsExist("/dev/sda"), 1);
    EXPECT_EQ(TENVDiskIsExist("/dev/nodisk"), 0);
    EXPECT_EQ(TENVDiskIsExist(nullptr), -1);
    // The nullptr call above leaves 0x0D00 as the error code.
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    // An unknown path is an error here (-1), unlike in TENVDiskIsExist.
    EXPECT_EQ(TENVDiskInfoGet("/dev/nodisk", &info), -1);
    EXPECT_EQ(TENVDiskInfoGet(nullptr, &info), -1);
}

TEST_F(DiskInfoTest, ModelIsTheFirstLineCut)
{
    char buf[8];
    ASSERT_TRUE(WriteFile("/sys/block/sda/device/model", "ST4000VN008-2DR1\nsecond\n"));
    // Only the first line is used, cut to fit the buffer: 8 bytes keep "ST4000V" plus the
    // terminator.
    EXPECT_EQ(DISKILnxDiskGetModel("/dev/sda", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "ST4000V");
    ASSERT_TRUE(WriteFile("/sys/block/sda/device/model", ""));
    // An empty model file is an error and is logged, but TENVDiskInfoGet still succeeds with an
    // empty model string.
    EXPECT_EQ(DISKILnxDiskGetModel("/dev/sda", buf, sizeof buf), -1);
    EXPECT_NE(SyslogText().find("Failed get disk model"), std::string::npos);
    DISK_INFO* info = nullptr;
    ASSERT_EQ(TENVDiskInfoGet("/dev/sda", &info), 1);
    EXPECT_STREQ(info->szModel, "");
    TENVDiskInfoFree(info);
    EXPECT_EQ(DISKILnxDiskGetModel("/dev/nodisk", buf, sizeof buf), -1);
    EXPECT_EQ(DISKILnxDiskGetModel(nullptr, buf, sizeof buf), -1);
}

}  // namespace
