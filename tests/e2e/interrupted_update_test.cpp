// Power cuts while the real updater writes the flash: the process dies right
// after a flash request, /tmp is emptied, the volume and the flash stay (and,
// on a reboot, the kernel lays the partitions out again from the FIS
// directory). The next run must finish the update with every image whole,
// or fail and leave the flash as it was before the first run; it never
// reports success over a torn image, and the first run's backup survives
// until the flash is whole again.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "e2e.h"
#include "flash.h"
#include "kdouble.h"

namespace e2e {
namespace {

using qvxtest::FlashChip;
using qvxtest::KDouble;
using qvxtest::PackageSpec;
using qvxtest::RunResult;

const std::string kBackupDir = std::string(kUpdateDir) + "/b@ckup";
const std::string kRecord = kBackupDir + "/.in-progress";
constexpr const char* kResuming = "resuming an interrupted update";

class InterruptedUpdateTest : public E2ETest {
protected:
    void SetUp() override
    {
        E2ETest::SetUp();
        if (Profile() != "flash8") {
            GTEST_SKIP() << "laid out for the 8-partition flash";
        }
    }

    // What the cut leaves: the volume and the flash; with reboot, the
    // partition windows set again from the directory on the flash.
    static void PowerCut(bool reboot)
    {
        KDouble::Clear();
        // Everything the appliance keeps in /tmp goes; what the sim mounted
        // there (the project's own folder when it was checked out below /tmp)
        // is not the appliance's and stays, also where it lies deeper.
        Run({"/bin/sh", "-c",
             "for e in /tmp/* /tmp/.[!.]*; do [ -e \"$e\" ] || continue; "
             "mountpoint -q \"$e\" || rm -rf --one-file-system \"$e\" 2>/dev/null; done; true"});
        if (reboot) {
            FlashChip::Reboot();
        }
    }

    // The backup holds every partition as the flash held it before the run.
    static void ExpectOriginalBackup(const std::string& before, const std::vector<FisEntry>& fis)
    {
        for (const FisEntry& e : fis) {
            EXPECT_TRUE(ReadFile(kBackupDir + "/mtd_" + e.name) == before.substr(e.base, e.size))
                << "b@ckup/mtd_" << e.name << " is not the partition as it was";
        }
    }

    static void ExpectNoOverlap(const std::vector<FisEntry>& fis)
    {
        for (size_t i = 0; i < fis.size(); ++i) {
            EXPECT_LE(fis[i].dataLength, fis[i].size) << fis[i].name;
            for (size_t j = i + 1; j < fis.size(); ++j) {
                EXPECT_TRUE(fis[i].base + fis[i].size <= fis[j].base || fis[j].base + fis[j].size <= fis[i].base)
                    << fis[i].name << " and " << fis[j].name << " overlap";
            }
        }
    }
};

// The package shapes: images that fit; a kernel that grows into the ramdisk's
// partition with both images in the package; a kernel that grows while the
// ramdisk, not in the package, moves from its backup (AllLib.tgz gives the
// blocks then).
PackageSpec Shape(const std::string& shape, PackageSpec spec)
{
    // Small images where the shape allows: the runs are the table's cost.
    spec.SetImage("rd.bin", 700000);
    spec.SetImage("AllLib.tgz", 100000);
    if (shape != "fit") {
        spec.SetImage("zImage", 0x280000 - 123);
    }
    if (shape == "moved") {
        spec.RemoveImage("rd.bin");
    }
    return spec;
}

TEST_F(InterruptedUpdateTest, NextRunFinishesOrRestoresTheFlash)
{
    // Requests counted over the first run: erases 1, 2, 3 are RedBoot,
    // zImage, rd.gz; FIS 2 is the kernel's entry, which overlaps the
    // ramdisk's after a re-layout until the ramdisk's own is rewritten.
    const struct {
        const char* shape;
        const char* kill;
        bool reboot;
        bool failRetry;  // the next run's ramdisk erase fails three times
    } rows[] = {
        {"fit", "kill call=write path=/dev/mtd1 at=30", false, false},
        {"fit", "kill call=ioctl req=MEMERASE at=3", true, true},
        {"grown", "kill call=ioctl req=FIS at=2", true, false},
        {"grown", "kill call=ioctl req=PARTITION at=3", false, false},
        {"grown", "kill call=write path=/dev/mtd2 at=10", false, true},
        {"moved", "kill call=ioctl req=FIS at=2", false, false},
        {"moved", "kill call=write path=/dev/mtd2 at=40", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.shape) + ": " + row.kill + (row.reboot ? ", reboot" : "") +
                     (row.failRetry ? ", failing retry" : ""));
        Fresh();
        const std::string before = DeviceState();
        const std::vector<FisEntry> fisBefore = Fis();
        const PackageSpec spec = Shape(row.shape, Package());
        KDouble::AddRule(row.kill);
        RunResult first = Update(spec);
        ASSERT_EQ(first.signal, SIGKILL) << "not cut off: " << first.exitCode << first.err;
        ASSERT_TRUE(PathExists(kRecord));
        ExpectOriginalBackup(before, fisBefore);

        PowerCut(row.reboot);
        if (row.failRetry) {
            KDouble::AddRule("fail call=ioctl path=/dev/mtd2 req=MEMERASE at=1 count=3");
        }
        RunResult second = Updater({}, std::string(kUpdateDir) + "/updater");
        EXPECT_NE(ReadFile(kUpdateLog).find(kResuming), std::string::npos);
        if (row.failRetry) {
            EXPECT_EQ(second.exitCode, 20) << second.err;
            EXPECT_EQ(Progress(), "P:-20");
            EXPECT_TRUE(DeviceState() == before) << "the flash is not as it was before the first run";
            EXPECT_EQ(SyslogText().find(kCongratulation), std::string::npos);
        } else {
            ASSERT_EQ(second.exitCode, 0) << second.err << SyslogText();
            EXPECT_EQ(Progress(), "R:0");
            ExpectImagesInstalled(spec);
            ExpectNoOverlap(Fis());
        }
        EXPECT_FALSE(PathExists(kBackupDir)) << "the backup outlived a run that ended with the flash whole";
    }
}

// What a staging leaves on the volume for the next boot outlives the next
// run of the same package, whether that run resumes one killed right after
// its staging or repeats one that finished: the first staging took the
// package's packages, index database and (when moved) root archive, so the
// next finds no source for them and must keep what stands.
TEST_F(InterruptedUpdateTest, StagedFormsOutliveTheNextRunOfThePackage)
{
    const struct {
        bool moved;   // the root archive moved as it is, else decompressed
        bool killed;  // the first run killed as its last form takes its name
    } rows[] = {{false, true}, {true, true}, {false, false}, {true, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.moved ? "moved" : "decompressed") + (row.killed ? ", killed" : ", finished"));
        Fresh();
        PackageSpec spec = Shape("fit", Package());
        if (row.moved) {
            // Sizes of 0 move the archive rather than decompress it.
            spec.extractSize = spec.packageExtractSize = spec.indexdbExtractSize = 0;
        }
        ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, spec));
        const std::string dir = kUpdateDir;
        const std::string archive = ReadFile(dir + "/hda1.tgz");
        const std::string tar = Run({"/usr/bin/xz", "-dc", dir + "/hda1.tgz"}).out;
        const std::string indexdb = ReadFile(dir + "/indexdb.tgz");
        if (row.killed) {
            KDouble::AddRule("kill call=rename path=/volume1/TenvUpgradeIndexdb.tgz");
        }
        RunResult first = Updater({}, dir + "/updater");
        if (row.killed) {
            ASSERT_EQ(first.signal, SIGKILL) << "not cut off: " << first.exitCode << first.err;
            ASSERT_TRUE(PathExists(kRecord));
            KDouble::Clear();
        } else {
            ASSERT_EQ(first.exitCode, 0) << first.err;
        }

        RunResult second = Updater({}, dir + "/updater");
        ASSERT_EQ(second.exitCode, 0) << second.err << SyslogText();
        EXPECT_EQ(Progress(), "R:0");
        EXPECT_EQ(ReadFile(kUpdateLog).find(kResuming) != std::string::npos, row.killed);
        ExpectImagesInstalled(spec);
        const std::string form = std::string("/volume1/") + (row.moved ? "TenvUpgrade.tar.gz" : "TenvUpgrade.tar");
        const std::string other = std::string("/volume1/") + (row.moved ? "TenvUpgrade.tar" : "TenvUpgrade.tar.gz");
        EXPECT_TRUE(ReadFile(form) == (row.moved ? archive : tar)) << form << " is not the whole root archive";
        EXPECT_FALSE(PathExists(other));
        for (const auto& [name, data] : spec.packageFiles) {
            EXPECT_TRUE(ReadFile("/volume1/TenvUpgradePackages/" + name) == data) << name;
        }
        EXPECT_TRUE(ReadFile("/volume1/TenvUpgradeIndexdb.tgz") == indexdb);
    }
}

// A run killed during its staging, then a run that resumes it and fails
// writing the flash: the flash goes back to what it was before the first run,
// and so must the volume: no form the first run staged is left for the next
// boot to take with the old images. A form an earlier, finished run staged
// before the first one began stays.
TEST_F(InterruptedUpdateTest, FailedResumeTakesAwayWhatTheInterruptedRunStaged)
{
    const struct {
        const char* kill;
        bool earlier;  // a form of an earlier run on the volume before the first run
    } rows[] = {
        {"kill call=rename path=/volume1/TenvUpgrade.tar", true},
        {"kill call=rename path=/volume1/TenvUpgradeIndexdb.tgz", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kill);
        Fresh();
        const std::string before = DeviceState();
        if (row.earlier) {
            ASSERT_TRUE(WriteFile("/volume1/TenvUpgradeIndexdb.tgz", "staged by an earlier run"));
        }
        KDouble::AddRule(row.kill);
        RunResult first = Update(Shape("fit", Package()));
        ASSERT_EQ(first.signal, SIGKILL) << "not cut off: " << first.exitCode << first.err;
        ASSERT_TRUE(PathExists(kRecord));
        KDouble::Clear();

        KDouble::AddRule("fail call=ioctl path=/dev/mtd2 req=MEMERASE at=1 count=3");
        RunResult second = Updater({}, std::string(kUpdateDir) + "/updater");
        EXPECT_EQ(second.exitCode, 20) << second.err;
        EXPECT_TRUE(DeviceState() == before) << "the flash is not as it was before the first run";
        for (const char* name : {"TenvUpgrade.tar", "TenvUpgrade.tar.gz", "TenvUpgradePackages"}) {
            EXPECT_FALSE(PathExists(std::string("/volume1/") + name)) << name;
        }
        EXPECT_EQ(ReadFile("/volume1/TenvUpgradeIndexdb.tgz"), row.earlier ? "staged by an earlier run" : "");
    }
}

// A run killed while it puts the flash back from its backup: nothing it
// started may go on writing the flash once it is gone, since the next run
// may then take the update lock and write the same partitions. The rollback
// is held at its first write of the bootloader's partition, the run killed,
// and the next run resumes and finishes; whatever was held is let go after.
TEST_F(InterruptedUpdateTest, NothingOfAKilledRollbackWritesBesideTheNextRun)
{
    const PackageSpec spec = Shape("fit", Package());
    ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, spec));
    // The bootloader is written first: its three erases fail, the fourth is
    // the rollback's, whose first write is held.
    KDouble::SetRules(
        {"fail call=ioctl path=/dev/mtd0 req=MEMERASE at=1 count=3", "stop call=write path=/dev/mtd0 at=1"});
    const pid_t pid = StartUpdater();
    ASSERT_GT(pid, 0);
    int status = 0;
    const std::vector<int> stopped = WaitHeld(pid, &status);
    ASSERT_FALSE(stopped.empty()) << "the rollback was not held: " << status << SyslogText();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    KDouble::SetRules({});

    RunResult next = Updater({}, std::string(kUpdateDir) + "/updater");
    EXPECT_EQ(next.exitCode, 0) << next.err << SyslogText();
    EXPECT_NE(ReadFile(kUpdateLog).find(kResuming), std::string::npos);
    // Whatever was held goes on now, and ends.
    for (int held : stopped) {
        kill(held, SIGCONT);
        while (kill(held, 0) == 0 &&
               ReadFile("/proc/" + std::to_string(held) + "/stat").find(") Z ") == std::string::npos) {
        }
    }
    EXPECT_EQ(Progress(), "R:0");
    ExpectImagesInstalled(spec);
}

// The package's bootloader script programs the bootloader with a tool of its
// own (here 256 KiB of one byte, in 4096-byte writes). A run killed while the
// tool writes leaves it writing, and nothing may end it (a writer stopped
// part way tears the bootloader): it keeps the update lock's second part,
// which the script inherits, so that no later run writes the flash beside
// it. Once it has ended, the next run goes on as ever.
TEST_F(InterruptedUpdateTest, AKilledRunsBootloaderScriptKeepsLaterRunsOutUntilItEnds)
{
    constexpr size_t kBoot = 0x40000;
    auto withBootloader = [](char fill) {
        PackageSpec spec = Shape("fit", Package());
        // The script alone writes the bootloader's partition.
        spec.RemoveImage("RedBoot.msys");
        spec.bootloaderScript = std::string("exec /usr/bin/perl -e '\n") +
                                "open(my $f, \"+<\", \"/dev/mtd0\") or exit 1;\n"
                                "my $r = pack(\"LL\", 0, 0x40000);\n"
                                "ioctl($f, 0x40084D06, $r) or exit 2;\n"
                                "ioctl($f, 0x40084D02, $r) or exit 3;\n"
                                "for (1..64) { syswrite($f, $ARGV[0] x 4096) == 4096 or exit 4; }\n"
                                "' " +
                                fill + "\n";
        return spec;
    };
    ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, withBootloader('1')));
    KDouble::SetRules({"stop call=write path=/dev/mtd0 at=16"});
    const pid_t pid = StartUpdater();
    ASSERT_GT(pid, 0);
    int status = 0;
    const std::vector<int> tool = WaitHeld(pid, &status);
    ASSERT_EQ(tool.size(), 1u) << "the bootloader tool was not held: " << status << SyslogText();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::string flash = FlashChip::Image();
    const std::string progress = ReadFile(kProgressFile);
    const std::string log = ReadFile(kUpdateLog);

    RunResult next = Update(withBootloader('2'));
    EXPECT_EQ(next.exitCode, 27) << next.err;
    EXPECT_TRUE(FlashChip::Image() == flash) << "the flash was written beside the tool";
    EXPECT_EQ(ReadFile(kProgressFile), progress);
    EXPECT_EQ(ReadFile(kUpdateLog), log);

    KDouble::SetRules({});
    kill(tool[0], SIGCONT);
    while (kill(tool[0], 0) == 0 &&
           ReadFile("/proc/" + std::to_string(tool[0]) + "/stat").find(") Z ") == std::string::npos) {
    }
    EXPECT_TRUE(FlashChip::Image().substr(0, kBoot) == std::string(kBoot, '1')) << "the tool did not finish";

    RunResult after = Updater({}, std::string(kUpdateDir) + "/updater");
    ASSERT_EQ(after.exitCode, 0) << after.err << SyslogText();
    EXPECT_TRUE(FlashChip::Image().substr(0, kBoot) == std::string(kBoot, '2')) << "the bootloader is torn";
}

// A run killed while the appliance stays up leaves the flash half written
// and its record in its own update folder. A run of a package in another
// folder finds no record there: it must not take the torn flash for the old
// one to back up (and, failing, write back). It is refused with nothing
// changed, and the first package's run then resumes and finishes.
TEST_F(InterruptedUpdateTest, RunFromAnotherFolderLeavesAKilledUpdateToItsOwn)
{
    const std::string otherDir = "/volume1/upd@te2";
    const PackageSpec spec = Shape("fit", Package());
    KDouble::AddRule("kill call=write path=/dev/mtd1 at=30");
    ASSERT_EQ(Update(spec).signal, SIGKILL);
    KDouble::Clear();
    const std::string cut = DeviceState();
    PackageSpec other = Shape("fit", Package());
    other.SetImage("zImage", 3 * 65536 + 7);
    ASSERT_TRUE(qvxtest::BuildPackage(otherDir, other));

    RunResult r = Updater({}, otherDir + "/updater");
    EXPECT_EQ(r.exitCode, 15) << r.err;
    EXPECT_EQ(Progress(), "P:-15");
    EXPECT_NE(SyslogText().find("the update recorded in " + kRecord + " is unfinished"), std::string::npos);
    EXPECT_TRUE(KDouble::Records("ioctl", "MEMERASE").empty());
    EXPECT_TRUE(DeviceState() == cut) << "the flash was changed";
    EXPECT_FALSE(PathExists(otherDir + "/b@ckup")) << "the torn flash was backed up";
    ASSERT_TRUE(PathExists(kRecord));

    RunResult resumed = Updater({}, std::string(kUpdateDir) + "/updater");
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err << SyslogText();
    EXPECT_NE(ReadFile(kUpdateLog).find(kResuming), std::string::npos);
    EXPECT_EQ(Progress(), "R:0");
    ExpectImagesInstalled(spec);
    EXPECT_FALSE(PathExists(kBackupDir));
    EXPECT_FALSE(PathExists("/tmp/lock/update_in_progress")) << "the finished update is still marked";
}

TEST_F(InterruptedUpdateTest, DamagedBackupIsRefusedAndKept)
{
    const std::string before = DeviceState();
    KDouble::AddRule("kill call=ioctl req=MEMERASE at=2");
    ASSERT_EQ(Update(Shape("grown", Package())).signal, SIGKILL);
    PowerCut(false);
    const std::string cut = DeviceState();
    std::string zImage = ReadFile(kBackupDir + "/mtd_zImage");
    zImage[1000] = char(zImage[1000] ^ 0x01);
    ASSERT_TRUE(WriteFile(kBackupDir + "/mtd_zImage", zImage));

    RunResult r = Updater({}, std::string(kUpdateDir) + "/updater");
    EXPECT_EQ(r.exitCode, 15);
    EXPECT_EQ(Progress(), "P:-15");
    EXPECT_NE(SyslogText().find("b@ckup/mtd_zImage does not hold what the record of the interrupted update says"),
              std::string::npos);
    EXPECT_TRUE(DeviceState() == cut) << "the flash was changed";
    EXPECT_TRUE(KDouble::Records("ioctl", "MEMERASE").empty());
    EXPECT_TRUE(PathExists(kRecord));
    EXPECT_TRUE(ReadFile(kBackupDir + "/mtd_rd.gz") == before.substr(0x280000, 0x900000));
}

TEST_F(InterruptedUpdateTest, OverlappingDirectoryIsRefusedBeforeAnyErase)
{
    // The kernel's entry reaches one block into the ramdisk's partition.
    const int dir = FlashChip::FisDevice();
    const uint32_t entry = FlashChip::Window(dir).start + 1 * 256;
    std::string size(4, '\0');
    qvxtest::PutLe32(size, 0, 0x210000);
    FlashChip::Put(entry + 24, size);
    const std::string before = DeviceState();

    RunResult r = Update(Package());
    EXPECT_EQ(r.exitCode, 19);
    EXPECT_EQ(Progress(), "P:-19");
    EXPECT_NE(SyslogText().find("FIS entries zImage and rd.gz overlap"), std::string::npos);
    EXPECT_TRUE(KDouble::Records("ioctl", "MEMERASE").empty());
    EXPECT_TRUE(DeviceState() == before);
}

}  // namespace
}  // namespace e2e
