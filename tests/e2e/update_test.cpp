// Update runs of the real updater on each appliance: success, a refused
// package, failures while writing, verifying and staging with their
// rollback, the flash driver's buffer, and the group update.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "e2e.h"
#include "flash.h"
#include "kdouble.h"

namespace e2e {
namespace {

using qvxtest::KDouble;
using qvxtest::PackageSpec;
using qvxtest::RunResult;

class UpdateTest : public E2ETest {
protected:
    // Gives a file's line of the package's checksum list a CRC the file does
    // not have.
    static void BreakChecksumLine(const std::string& name)
    {
        std::string path = std::string(kUpdateDir) + "/checksum.tenv";
        std::string list = ReadFile(path);
        size_t at = list.find(" " + name + " ");
        ASSERT_NE(at, std::string::npos) << list;
        size_t line = list.rfind('\n', at);
        line = line == std::string::npos ? 0 : line + 1;
        list.replace(line, list.find(' ', line) - line, "12345");
        ASSERT_TRUE(WriteFile(path, list));
    }

    void SetUp() override
    {
        E2ETest::SetUp();
        if (Installer()) {
            GTEST_SKIP() << "outside the installer environment only";
        }
    }

    // What a run that failed after the images were written must show: the
    // exit code, the final record, the appliance as before, no migration and
    // no "Congratulation".
    void ExpectRolledBack(const RunResult& r, int code, const std::string& record, const std::string& before)
    {
        EXPECT_EQ(r.exitCode, code) << r.err;
        EXPECT_EQ(Progress(), record);
        EXPECT_TRUE(DeviceState() == before) << "the appliance's images were not put back";
        std::string log = SyslogText();
        EXPECT_EQ(log.find(kMigrationLine), std::string::npos);
        EXPECT_EQ(log.find(kCongratulation), std::string::npos);
        EXPECT_NE(ReadFile(kUpdateLog).find("Failed to accomplish the update! (errno = " + std::to_string(code) + ")"),
                  std::string::npos);
        EXPECT_FALSE(PathExists("/volume1/TenvUpgrade.tar"));
        EXPECT_FALSE(PathExists("/volume1/TenvUpgrade.tar.gz"));
        EXPECT_FALSE(PathExists("/volume1/TenvUpgradePackages"));
    }
};

TEST_F(UpdateTest, SuccessfulRunInstallsStagesMigratesAndReports)
{
    PackageSpec spec = Package();
    // The bootloader script runs; its status is not looked at.
    spec.bootloaderScript = "echo ran >/tmp/uboot.ran\nexit 3\n";
    RunResult r = Update(spec);
    ASSERT_EQ(r.exitCode, 0) << r.err << SyslogText();
    EXPECT_EQ(Progress(), "R:0");
    std::string log = SyslogText();
    EXPECT_NE(log.find(kCongratulation), std::string::npos);
    EXPECT_NE(ReadFile(kUpdateLog).find(std::string("\t") + kCongratulation + "\n"), std::string::npos);
    EXPECT_NE(log.find(kMigrationLine), std::string::npos) << "no migration for \"all\"";
    ExpectImagesInstalled(spec);
    // The root archive was decompressed (the volume has room), the packages
    // and the index database moved beside it.
    EXPECT_TRUE(PathExists("/volume1/TenvUpgrade.tar"));
    EXPECT_TRUE(PathExists("/volume1/TenvUpgradePackages"));
    EXPECT_TRUE(PathExists("/volume1/TenvUpgradeIndexdb.tgz"));
    EXPECT_FALSE(PathExists(std::string(kUpdateDir) + "/b@ckup"));
    EXPECT_FALSE(PathExists(kMessageFile));
    EXPECT_EQ(ReadFile("/tmp/uboot.ran"), "ran\n");
}

TEST_F(UpdateTest, StartedWithoutPathUsesUpdateDirOfTheVolume)
{
    PackageSpec spec = Package();
    ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, spec));
    // The management software starts the package's updater by name; a
    // SIGCHLD it ignores must not reach the updater's waits.
    ASSERT_TRUE(WriteFile("/usr/tenv/bin/updater", ReadFile(QVX_UPDATER_PATH), 0755));
    RunResult r = Run({"/bin/bash", "-c", "trap '' CHLD; exec updater"});
    ASSERT_EQ(r.exitCode, 0) << r.err << SyslogText();
    EXPECT_EQ(Progress(), "R:0");
    ExpectImagesInstalled(spec);
    EXPECT_TRUE(PathExists("/volume1/TenvUpgrade.tar"));
}

TEST_F(UpdateTest, UpdateDirectoryThatCannotBeEnteredEndsWith3)
{
    // A volume without "upd@te", and an absolute path longer than the 256
    // bytes the run keeps of it.
    const std::string deep = "/volume1/" + std::string(200, 'd') + "/" + std::string(200, 'e') + "/updater";
    for (const auto& argv : std::vector<std::vector<std::string>>{{"updater", "-v", "/volume9"}, {deep}}) {
        SCOPED_TRACE(argv[0]);
        Fresh();
        ASSERT_TRUE(WriteFile("/usr/tenv/bin/updater", ReadFile(QVX_UPDATER_PATH), 0755));
        ASSERT_TRUE(WriteFile(deep, ReadFile(QVX_UPDATER_PATH), 0755));
        RunResult r = Run(argv);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(Progress(), "A:-3");
        EXPECT_NE(SyslogText().find("fail to chdir, errno = "), std::string::npos);
        EXPECT_NE(ReadFile(kUpdateLog).find("Failed to accomplish the update! (errno = 3)"), std::string::npos);
    }
}

TEST_F(UpdateTest, RefusedPackageChangesNothing)
{
    ASSERT_TRUE(WriteFile(kMessageFile, "extramsg=\"earlier\"\n"));
    std::string before = DeviceState();
    PackageSpec spec = Package();
    spec.unique = "tenv_88f0000_other";
    RunResult r = Update(spec);
    EXPECT_EQ(r.exitCode, 12);
    EXPECT_EQ(Progress(), "A:-12");
    EXPECT_EQ(ReadFile(kMessageFile), "extramsg=\"earlier\"\n");
    EXPECT_TRUE(DeviceState() == before);
    EXPECT_TRUE(PathExists(std::string(kUpdateDir) + "/hda1.tgz"));
    EXPECT_NE(SyslogText().find("fail to analyze, error = 12"), std::string::npos);
    EXPECT_EQ(SyslogText().find(kMigrationLine), std::string::npos);
}

TEST_F(UpdateTest, PackageWithoutImages)
{
    std::string before = DeviceState();
    PackageSpec spec = Package();
    spec.images.clear();
    RunResult r = Update(spec);
    if (BootDevice()) {
        // The kernel and the ramdisk must come with the package.
        EXPECT_EQ(r.exitCode, 19);
        EXPECT_EQ(Progress(), "P:-19");
        EXPECT_NE(SyslogText().find("fail to initialize patch info"), std::string::npos);
        EXPECT_FALSE(PathExists("/volume1/TenvUpgrade.tar"));
    } else {
        // Every partition keeps its image; the run stages and migrates.
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(Progress(), "R:0");
        EXPECT_TRUE(PathExists("/volume1/TenvUpgrade.tar"));
        EXPECT_NE(SyslogText().find(kMigrationLine), std::string::npos);
    }
    EXPECT_TRUE(DeviceState() == before);
}

TEST_F(UpdateTest, FlashWriteFailingThreeTimesRollsBack)
{
    if (BootDevice()) {
        GTEST_SKIP() << "flash appliances only";
    }
    std::string before = DeviceState();
    // Every attempt at the kernel image fails at the erase; the rollback's
    // own erase (the fourth) goes through.
    KDouble::AddRule("fail call=ioctl path=/dev/mtd1 req=MEMERASE at=1 count=3");
    RunResult r = Update(Package());
    ExpectRolledBack(r, 20, "P:-20", before);
    EXPECT_NE(SyslogText().find("fail to patch new binaries!!"), std::string::npos);
    EXPECT_FALSE(PathExists(std::string(kUpdateDir) + "/b@ckup"));
}

TEST_F(UpdateTest, FailedRollbackKeepsTheBackup)
{
    if (BootDevice()) {
        GTEST_SKIP() << "flash appliances only";
    }
    const qvxtest::FlashWindow zImage = qvxtest::FlashChip::Window(1);
    const std::string old = qvxtest::FlashChip::Image().substr(zImage.start, zImage.size);
    // The rollback's erase fails too: the backup is the only copy of the
    // old kernel left.
    KDouble::AddRule("fail call=ioctl path=/dev/mtd1 req=MEMERASE at=1 count=4");
    RunResult r = Update(Package());
    EXPECT_EQ(r.exitCode, 20);
    EXPECT_EQ(Progress(), "P:-20");
    EXPECT_NE(SyslogText().find("UPDTRollBack() fail"), std::string::npos);
    EXPECT_TRUE(ReadFile(std::string(kUpdateDir) + "/b@ckup/mtd_zImage") == old);
}

// A backup that no longer holds what the record says (damaged after it was
// written) is never written back: the partition keeps what it holds, and
// the rollback fails rather than put the damaged copy on the flash.
TEST_F(UpdateTest, RollbackWritesBackOnlyABackupThatMatchesItsRecord)
{
    if (BootDevice()) {
        GTEST_SKIP() << "flash appliances only";
    }
    const qvxtest::FlashWindow zImage = qvxtest::FlashChip::Window(1);
    const std::string old = qvxtest::FlashChip::Image().substr(zImage.start, zImage.size);
    ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, Package()));
    // The first of three failing erases stops the run, after its backups.
    KDouble::SetRules(
        {"fail call=ioctl path=/dev/mtd1 req=MEMERASE at=1 count=3", "stop call=ioctl path=/dev/mtd1 req=MEMERASE"});
    const pid_t pid = StartUpdater();
    ASSERT_GT(pid, 0);
    int status = 0;
    const std::vector<int> stopped = WaitHeld(pid, &status);
    ASSERT_FALSE(stopped.empty()) << "the run ended before its first erase";
    const std::string backup = std::string(kUpdateDir) + "/b@ckup/mtd_zImage";
    std::string damaged = ReadFile(backup);
    ASSERT_EQ(damaged, old);
    damaged[0x10] ^= 0xff;
    ASSERT_TRUE(WriteFile(backup, damaged, 0600));
    kill(stopped.front(), SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 20) << status;
    EXPECT_EQ(Progress(), "P:-20");
    EXPECT_NE(SyslogText().find("UPDTRollBack() fail"), std::string::npos);
    EXPECT_TRUE(qvxtest::FlashChip::Image().substr(zImage.start, zImage.size) == old)
        << "the damaged backup was written back";
}

// The plan is made from the FIS directory the flash holds, of any order or
// damage: a plan that would write a partition into a window of size 0 or over
// one the run does not move ends the run before anything is saved or erased;
// a valid directory of another order is re-laid in its own flash order. Each
// layout with a kernel one erase block larger than its partition.
TEST_F(UpdateTest, FlashPlanStaysInsideTheDirectoryItReads)
{
    if (Profile() != "flash8") {
        GTEST_SKIP() << "laid out for the 8-partition flash";
    }
    struct Entry {
        int n;  // device, and entry of the directory
        uint32_t base, size, dataLength;
    };
    const struct {
        const char* what;
        std::vector<Entry> entries;  // entries changed from the profile's
        std::vector<std::string> rules;
        int code;
    } rows[] = {
        {"zImage's entry zeroed", {{1, 0, 0, 0}}, {}, 19},
        {"zImage's entry zeroed, the ramdisk's erase failing",
         {{1, 0, 0, 0}},
         {"fail call=ioctl path=/dev/mtd2 req=MEMERASE"},
         19},
        {"vendor between zImage and rd.gz",
         {{4, 0x280000, 0x10000, 0x3039}, {2, 0x290000, 0x8F0000, 0x100000}},
         {},
         19},
        {"rd.gz before zImage", {{2, 0x080000, 0x900000, 0x100000}, {1, 0x980000, 0x200000, 0x100000}}, {}, 0},
    };
    const uint32_t dir = qvxtest::FlashChip::Window(qvxtest::FlashChip::FisDevice()).start;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Fresh();
        for (const Entry& e : row.entries) {
            std::string fields(20, '\0');
            qvxtest::PutLe32(fields, 0, e.base);
            qvxtest::PutLe32(fields, 8, e.size);
            qvxtest::PutLe32(fields, 16, e.dataLength);
            qvxtest::FlashChip::Put(dir + 256 * e.n + 16, fields);
        }
        qvxtest::FlashChip::Reboot();
        uint32_t kernelPart = 0;
        for (const FisEntry& e : Fis()) {
            kernelPart = e.name == "zImage" ? e.size : kernelPart;
        }
        const std::string before = DeviceState();
        PackageSpec spec = Package();
        spec.SetImage("zImage", kernelPart + qvxtest::FlashChip::EraseSize());
        spec.SetImage("rd.bin", 700000);
        spec.SetImage("AllLib.tgz", 100000);
        KDouble::SetRules(row.rules);
        const RunResult r = Update(spec);
        EXPECT_EQ(r.exitCode, row.code) << r.err;
        if (row.code != 0) {
            EXPECT_EQ(Progress(), "P:-19");
            EXPECT_TRUE(DeviceState() == before) << "the flash was changed";
            for (const char* request : {"MEMERASE", "PARTITION", "FIS"}) {
                EXPECT_TRUE(KDouble::Records("ioctl", request).empty()) << request;
            }
            EXPECT_FALSE(PathExists(std::string(kUpdateDir) + "/b@ckup")) << "a refused plan was backed up";
            continue;
        }
        EXPECT_EQ(Progress(), "R:0");
        ExpectImagesInstalled(spec);
        // Whatever the run did not write keeps every byte: the partitions
        // without an image, the entries of the directory after the last one,
        // and the flash outside every partition.
        const std::vector<FisEntry> fis = Fis();
        std::vector<std::pair<uint32_t, uint32_t>> kept;  // [from, to)
        uint32_t at = 0;
        std::vector<FisEntry> byBase = fis;
        std::sort(byBase.begin(), byBase.end(), [](const FisEntry& a, const FisEntry& b) { return a.base < b.base; });
        for (const FisEntry& e : byBase) {
            EXPECT_LE(at, e.base) << e.name << " overlaps the partition before it";
            kept.push_back({at, e.base});
            if (e.name == "RedBoot Config") {
                kept.push_back({e.base, e.base + e.size});
            } else if (e.name == "FIS Directory") {
                kept.push_back({e.base + uint32_t(256 * fis.size()), e.base + e.size});
            }
            at = std::max(at, e.base + e.size);
        }
        kept.push_back({at, uint32_t(before.size())});
        const std::string flash = qvxtest::FlashChip::Image();
        for (const auto& [from, to] : kept) {
            EXPECT_TRUE(from >= to || flash.compare(from, to - from, before, from, to - from) == 0)
                << "the run changed flash 0x" << std::hex << from << "-0x" << to;
        }
    }
}

TEST_F(UpdateTest, StagingFailureRollsBack)
{
    std::string before = DeviceState();
    PackageSpec spec = Package();
    ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, spec));
    // A root archive that does not decompress.
    ASSERT_TRUE(WriteFile(std::string(kUpdateDir) + "/hda1.tgz", "not an xz archive\n"));
    RunResult r = Updater({}, std::string(kUpdateDir) + "/updater");
    ExpectRolledBack(r, 26, "C:-26", before);
    if (BootDevice()) {
        // Nothing to roll back on the flash; the boot device's images were
        // put back from the volume.
        EXPECT_NE(SyslogText().find("UPDTRollBack() fail"), std::string::npos);
    } else {
        EXPECT_FALSE(PathExists(std::string(kUpdateDir) + "/b@ckup"));
    }
}

// The group install's tools go below the volume's root, where the shares
// live: a link a share holds on their way is never written through. A link
// on the way of lvm or spacetool fails the staging as a failed unpack does;
// one on the way of the module only loses the module; a link or a share's
// own file at a tool's name is replaced.
TEST_F(UpdateTest, StagingGroupInstallToolsNeverWritesThroughALinkInAShare)
{
    if (Profile() != "flash8") {
        GTEST_SKIP() << "the staging is the same on every appliance";
    }
    const std::string outside = "/var/outside";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // below the volume -> target
        std::vector<std::string> ownFiles;                       // a share's own files below the volume
        int exit;
        std::vector<std::string> placed;            // tools at their places afterwards
        std::vector<std::string> fifos = {};        // FIFOs below the volume
        std::vector<std::string> kept = {};         // own files that must stay
        std::vector<std::string> userFolders = {};  // folders below the volume a user owns
        bool userMarker = false;                    // the group-install marker made by a user
    } cases[] = {
        {"a link at usr/tenv", {{"usr/tenv", outside}}, {}, 26, {}},
        {"a link at sbin", {{"sbin", outside}}, {}, 26, {}},
        {"a share's own lvm and a link at spacetool's name",
         {{"usr/tenv/bin/spacetool", outside + "/spacetool"}},
         {"sbin/lvm"},
         0,
         {"sbin/lvm", "usr/tenv/bin/spacetool", "lib/modules/dm-mod.ko"}},
        {"a link at lib/modules", {{"lib/modules", outside}}, {}, 0, {"sbin/lvm", "usr/tenv/bin/spacetool"}},
        // FIFOs at tools' names, and shares whose names look like the
        // folder a staging unpacks into.
        {"FIFOs at tools' names, shares named as the tools' folder",
         {},
         {"TenvUpgradeTools.1/data", "TenvUpgradeTools.2.lock/data"},
         0,
         {"sbin/lvm", "usr/tenv/bin/spacetool", "lib/modules/dm-mod.ko"},
         {"sbin/lvm", "lib/modules/dm-mod.ko"},
         {"TenvUpgradeTools.1/data", "TenvUpgradeTools.2.lock/data"}},
        // A share "usr" whose folder a user owns: the user could rename a
        // program of their own over spacetool, which the group install runs.
        {"a share's folder usr that a user owns", {}, {}, 26, {}, {}, {}, {"usr"}},
        // The marker a user made does not make the run a group install.
        {"the marker made by a user", {}, {}, 0, {}, {}, {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const std::string before = DeviceState();
        // What lies outside the volume, where each link points.
        for (const char* name : {"lvm", "spacetool", "bin/spacetool", "dm-mod.ko"}) {
            ASSERT_TRUE(WriteFile(outside + "/" + name, "precious"));
        }
        for (const auto& [path, target] : c.links) {
            const std::string at = "/volume1/" + path;
            ASSERT_EQ(Run({"/bin/mkdir", "-p", at.substr(0, at.rfind('/'))}).exitCode, 0);
            ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
        }
        for (const std::string& path : c.ownFiles) {
            ASSERT_TRUE(WriteFile("/volume1/" + path, "the share's own file"));
        }
        for (const std::string& path : c.fifos) {
            const std::string at = "/volume1/" + path;
            ASSERT_EQ(Run({"/bin/mkdir", "-p", at.substr(0, at.rfind('/'))}).exitCode, 0);
            ASSERT_EQ(mkfifo(at.c_str(), 0644), 0) << at;
        }
        for (const std::string& path : c.userFolders) {
            const std::string at = "/volume1/" + path;
            ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
            ASSERT_EQ(chown(at.c_str(), 1000, 1000), 0);
        }
        if (c.userMarker) {
            ASSERT_EQ(AsUser(1000, [] { return close(open("/tmp/lock.grinst", O_WRONLY | O_CREAT | O_EXCL, 0644)); }),
                      0);
        } else {
            ASSERT_TRUE(WriteFile("/tmp/lock.grinst", ""));
        }
        PackageSpec spec = Package();
        RunResult r = Update(spec);
        const std::string log = SyslogText();
        if (c.exit != 0) {
            ExpectRolledBack(r, c.exit, "C:-26", before);
            // The command's words as they read, not as a shell would take them.
            EXPECT_NE(log.find("UPDTExecute(/bin/tar -xf /volume1/TenvUpgrade.tar -C /volume1/@TenvUpgradeTools."),
                      std::string::npos)
                << log;
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.err << log;
        }
        for (const char* name : {"lvm", "spacetool", "bin/spacetool", "dm-mod.ko"}) {
            EXPECT_EQ(ReadFile(outside + "/" + name), "precious") << name;
        }
        for (const std::string& tool : c.placed) {
            struct stat st {};
            EXPECT_TRUE(lstat(("/volume1/" + tool).c_str(), &st) == 0 && S_ISREG(st.st_mode)) << tool;
            EXPECT_TRUE(ReadFile("/volume1/" + tool) == spec.rootFiles.at(tool)) << tool;
        }
        for (const std::string& path : c.kept) {
            EXPECT_TRUE(PathExists("/volume1/" + path) && ReadFile("/volume1/" + path) == "the share's own file")
                << path;
        }
        EXPECT_EQ(Run({"/bin/sh", "-c", "ls -d /volume1/@TenvUpgradeTools.* 2>/dev/null"}).out, "");
        if (c.userMarker) {
            EXPECT_EQ(Run({"/bin/sh", "-c", "find /volume1/sbin /volume1/usr /volume1/lib -type f 2>/dev/null"}).out,
                      "");
        }
    }
}

// Every staged name is a valid share name, and the volume's root holds the
// shares: an update on a volume with shares of those names fails its staging
// (and rolls back) rather than take away any share's data.
TEST_F(UpdateTest, StagingNeverRemovesSharesNamedAsTheStagedForms)
{
    if (Profile() != "flash8") {
        GTEST_SKIP() << "the staging is the same on every appliance";
    }
    const std::string before = DeviceState();
    std::string conf = ReadFile("/usr/tenv/etc/smb.conf");
    for (const char* name :
         {"TenvUpgrade.tar", "TenvUpgrade.tar.gz", "TenvUpgradePackages", "TenvUpgradeIndexdb.tgz"}) {
        const std::string at = std::string("/volume1/") + name;
        ASSERT_TRUE(WriteFile(at + "/data", name));
        ASSERT_EQ(chmod(at.c_str(), 0777), 0);
        conf += std::string("[") + name + "]\n\tpath=" + at + "\n\tguest ok=yes\n\twriteable=yes\n";
    }
    ASSERT_TRUE(WriteFile("/usr/tenv/etc/smb.conf", conf));
    RunResult r = Update(Package());
    EXPECT_EQ(r.exitCode, 26) << r.err;
    EXPECT_EQ(Progress(), "C:-26");
    EXPECT_TRUE(DeviceState() == before) << "the images were not rolled back";
    for (const char* name :
         {"TenvUpgrade.tar", "TenvUpgrade.tar.gz", "TenvUpgradePackages", "TenvUpgradeIndexdb.tgz"}) {
        EXPECT_EQ(ReadFile(std::string("/volume1/") + name + "/data"), name);
    }
}

// A power cut while the root archive is decompressed (the updater and xz
// killed at once) leaves no part of an archive at the name the next boot
// takes: there is none, or a whole one.
TEST_F(UpdateTest, StagingCutOffWhileDecompressingLeavesNoPartialArchive)
{
    if (Profile() != "flash8") {
        GTEST_SKIP() << "the staging is the same on every appliance";
    }
    PackageSpec spec = Package();
    // Large enough that the decompression takes a while.
    spec.rootFiles["big"] = std::string(16 << 20, 'z');
    ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, spec));
    const std::string tar = Run({"/usr/bin/xz", "-dc", std::string(kUpdateDir) + "/hda1.tgz"}).out;
    const pid_t pid = StartUpdater();
    ASSERT_GT(pid, 0);
    // Until the volume holds part of the decompressed archive, under any
    // name, while the updater's xz runs.
    auto growing = [] {
        bool seen = false;
        if (DIR* d = opendir("/volume1")) {
            while (dirent* e = readdir(d)) {
                struct stat st {};
                seen |= strstr(e->d_name, "TenvUpgrade.tar") != nullptr && strstr(e->d_name, ".gz") == nullptr &&
                        stat((std::string("/volume1/") + e->d_name).c_str(), &st) == 0 && st.st_size > 0;
            }
            closedir(d);
        }
        return seen;
    };
    // The run's xz: the one xz of the appliance now.
    auto xzOf = [] {
        pid_t found = 0;
        if (DIR* d = opendir("/proc")) {
            while (dirent* e = readdir(d)) {
                if (found == 0 && isdigit(static_cast<unsigned char>(e->d_name[0])) &&
                    ReadFile(std::string("/proc/") + e->d_name + "/comm") == "xz\n") {
                    found = atoi(e->d_name);
                }
            }
            closedir(d);
        }
        return found;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    pid_t xz = 0;
    while (!((xz = xzOf()) > 0 && growing()) && waitpid(pid, nullptr, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < until) {
    }
    ASSERT_GT(xz, 0) << "the decompression was not seen";
    kill(xz, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    Run({"/bin/sync"});
    if (PathExists("/volume1/TenvUpgrade.tar")) {
        EXPECT_TRUE(ReadFile("/volume1/TenvUpgrade.tar") == tar) << "part of an archive at the staged name";
    }
}

// One update run at a time on the appliance, whatever package folder each
// comes from: a second run started while the first is held at its first
// erase fails at once with a code of its own and changes nothing (flash,
// backups, staged forms, the package folders, the progress record, the
// message file and the update log the management software reads); the
// first then finishes.
TEST_F(UpdateTest, SecondRunWhileOneRunsFailsAtOnceAndChangesNothing)
{
    if (BootDevice()) {
        GTEST_SKIP() << "the first run is held at a flash erase";
    }
    // Every entry below dir: kind, size, mode, owner, change time, content.
    auto tree = [](const std::string& dir) {
        return Run({"/bin/sh", "-c",
                    "find \"$0\" -printf '%p %y %s %m %U %C@\\n' | sort; find \"$0\" -type f -exec md5sum {} + | sort",
                    dir})
            .out;
    };
    const std::string otherDir = "/volume1/upd@te2";
    const PackageSpec spec = Package();
    ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, spec));
    PackageSpec other = Package();
    other.SetImage("zImage", 3 * 65536 + 7);
    ASSERT_TRUE(qvxtest::BuildPackage(otherDir, other));
    // Forms an earlier run staged.
    ASSERT_TRUE(WriteFile("/volume1/TenvUpgrade.tar.gz", "staged earlier"));
    ASSERT_TRUE(WriteFile("/volume1/TenvUpgradePackages/old.tpk", "staged earlier"));
    KDouble::SetRules({"stop call=ioctl req=MEMERASE"});
    const pid_t pid = StartUpdater();
    ASSERT_GT(pid, 0);
    int status = 0;
    std::vector<int> stopped;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((stopped = KDouble::Stopped()).empty() && waitpid(pid, &status, WNOHANG) == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the first run neither stopped nor ended";
    }
    ASSERT_FALSE(stopped.empty()) << "the first run ended before its first erase: " << status;
    const std::string flash = DeviceState();
    const std::string volume = tree("/volume1");
    const std::string progress = ReadFile(kProgressFile);
    const std::string updateLog = ReadFile(kUpdateLog);
    const bool message = PathExists(kMessageFile);
    const size_t requests = KDouble::Records("ioctl").size();

    RunResult r = Updater({}, otherDir + "/updater");
    EXPECT_EQ(r.exitCode, 27) << r.err;
    EXPECT_NE(SyslogText().find("another update run holds the appliance"), std::string::npos);
    EXPECT_EQ(KDouble::Records("ioctl").size(), requests) << "the second run asked the flash";
    EXPECT_TRUE(DeviceState() == flash) << "the second run changed the flash";
    EXPECT_EQ(tree("/volume1"), volume);
    EXPECT_EQ(ReadFile(kProgressFile), progress);
    EXPECT_EQ(ReadFile(kUpdateLog), updateLog);
    EXPECT_EQ(PathExists(kMessageFile), message);

    KDouble::SetRules({});
    kill(stopped.front(), SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << SyslogText();
    EXPECT_EQ(Progress(), "R:0");
    ExpectImagesInstalled(spec);
}

TEST_F(UpdateTest, BootDeviceVerificationFailurePutsImagesBack)
{
    if (!BootDevice()) {
        GTEST_SKIP() << "boot-device appliances only";
    }
    std::string before = DeviceState();
    PackageSpec spec = Package();
    ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, spec));
    // The list names the new kernel with a CRC it does not have.
    BreakChecksumLine("zImage");

    RunResult r = Updater({}, std::string(kUpdateDir) + "/updater");
    ExpectRolledBack(r, 21, "P:-21", before);
    EXPECT_NE(SyslogText().find("failed to verify images"), std::string::npos);
}

// A run killed while it installs onto the boot device (once the new kernel
// stands there), or after its staging, and after the reboot a run of the
// same package: it resumes from the first run's backup, never from what it
// finds half replaced. It finishes; or it fails its verification and puts
// back what the boot device held before the first run, and takes away what
// that run staged; or it finds the backup damaged and changes nothing.
TEST_F(UpdateTest, BootDeviceRunAfterAKilledOneResumesFromItsBackup)
{
    if (!BootDevice()) {
        GTEST_SKIP() << "boot-device appliances only";
    }
    const std::string record = "/volume1/tenvb@ckup/.in-progress";
    const struct {
        const char* kill;
        bool damaged;  // a copy in the first run's backup changed
        bool failing;  // the next run fails its verification
        int exit;
    } rows[] = {
        {"kill call=rename path=/tmp/bootmnt/zImage", false, true, 21},
        {"kill call=rename path=/tmp/bootmnt/zImage", false, false, 0},
        {"kill call=rename path=/volume1/TenvUpgradeIndexdb.tgz", false, true, 21},
        {"kill call=rename path=/tmp/bootmnt/zImage", true, false, 15},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.kill) + (row.damaged ? ", damaged" : "") + (row.failing ? ", failing" : ""));
        Fresh();
        const std::string before = DeviceState();
        const PackageSpec spec = Package();
        KDouble::AddRule(row.kill);
        RunResult first = Update(spec);
        ASSERT_EQ(first.signal, SIGKILL) << "not cut off: " << first.exitCode << first.err;
        // The reboot: the boot partition is no longer mounted.
        KDouble::Clear();
        Run({"/bin/umount", "/tmp/bootmnt"});
        const std::string cut = DeviceState();
        ASSERT_FALSE(cut == before) << "the first run was cut off before it changed the boot device";
        if (row.damaged) {
            ASSERT_TRUE(WriteFile("/volume1/tenvb@ckup/rd.bin", "damaged", 0600));
        }
        if (row.failing) {
            BreakChecksumLine("zImage");
        }

        RunResult second = Updater({}, std::string(kUpdateDir) + "/updater");
        if (row.exit == 21) {
            ExpectRolledBack(second, 21, "P:-21", before);
            EXPECT_FALSE(PathExists("/volume1/TenvUpgradeIndexdb.tgz"));
        } else if (row.exit == 0) {
            ASSERT_EQ(second.exitCode, 0) << second.err << SyslogText();
            EXPECT_EQ(Progress(), "R:0");
            ExpectImagesInstalled(spec);
        } else {
            EXPECT_EQ(second.exitCode, 15) << second.err;
            EXPECT_EQ(Progress(), "P:-15");
            EXPECT_TRUE(DeviceState() == cut) << "the boot device was changed";
        }
        EXPECT_EQ(ReadFile(kUpdateLog).find("resuming an interrupted update") != std::string::npos, row.exit != 15);
        // Once the boot device is whole again no later run may go back to
        // that backup.
        EXPECT_EQ(PathExists(record), row.exit == 15);
    }
}

// The same install killed while the appliance stays up (its boot partition
// then unmounted by hand: a mount left behind fails every run), then a run
// given another volume: no record there, but the boot device is half
// replaced. It must not save that as its backup; it is refused with nothing
// changed, and a run given the first volume resumes and finishes.
TEST_F(UpdateTest, BootDeviceRunOnAnotherVolumeLeavesAKilledInstallToItsOwn)
{
    if (!BootDevice()) {
        GTEST_SKIP() << "boot-device appliances only";
    }
    const std::string otherVolume = "/volume2";
    ASSERT_EQ(mkdir(otherVolume.c_str(), 0755), 0);
    ASSERT_EQ(mount("qvx-volume2", otherVolume.c_str(), "tmpfs", 0, "size=16m,mode=0755"), 0);
    const PackageSpec spec = Package();
    KDouble::AddRule("kill call=rename path=/tmp/bootmnt/zImage");
    ASSERT_EQ(Update(spec).signal, SIGKILL);
    KDouble::Clear();
    Run({"/bin/umount", "/tmp/bootmnt"});
    const std::string cut = DeviceState();

    RunResult r = Updater({"-v", otherVolume}, std::string(kUpdateDir) + "/updater");
    EXPECT_EQ(r.exitCode, 15) << r.err;
    EXPECT_EQ(Progress(), "P:-15");
    EXPECT_NE(SyslogText().find("the update recorded in /volume1/tenvb@ckup/.in-progress is unfinished"),
              std::string::npos);
    EXPECT_TRUE(DeviceState() == cut) << "the boot device was changed";
    EXPECT_FALSE(PathExists(otherVolume + "/tenvb@ckup")) << "the half-replaced boot device was backed up";

    RunResult resumed = Updater({}, std::string(kUpdateDir) + "/updater");
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err << SyslogText();
    EXPECT_NE(ReadFile(kUpdateLog).find("resuming an interrupted update"), std::string::npos);
    EXPECT_EQ(Progress(), "R:0");
    ExpectImagesInstalled(spec);
    EXPECT_FALSE(PathExists("/tmp/lock/update_in_progress")) << "the finished update is still marked";
}

// The volume (-v) is where the run leaves what the next boot takes and runs:
// only a data volume's own mount point, mounted there and root's alone, is
// taken, judged before anything is written. Any other folder root owns (the
// running system's, the ramdisk's, a share a user may write, a volume that
// is not mounted) ends the run at once: the flash or boot device, the
// bootloader script and every folder are left as they were.
TEST_F(UpdateTest, TheVolumeIsAMountedVolumesOwnMountPointOfRootsAlone)
{
    if (Profile() == "flash6") {
        GTEST_SKIP() << "the same on every appliance; one flash and the boot device are enough";
    }
    auto mountTmpfs = [](const std::string& at, const char* options) {
        ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
        ASSERT_EQ(mount("qvx-volume", at.c_str(), "tmpfs", 0, options), 0);
    };
    PackageSpec spec = Package();
    spec.bootloaderScript = "echo ran >/tmp/uboot.ran\n";
    ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, spec));
    // A group install, whose tools would go below the volume.
    ASSERT_TRUE(WriteFile("/tmp/lock.grinst", ""));
    const std::string lvm = ReadFile("/usr/sbin/lvm");
    const std::string before = DeviceState();
    const struct {
        const char* volume;
        std::function<void()> make;
        bool onBootDevice = false;  // the row the boot device runs too
    } refused[] = {
        {"/usr", [] {}},
        {"/", [] {}},
        {"/tmp", [] {}},
        {"/etc", [] {}},
        {"/volume1/..", [] {}},
        {"/volume1/Public",
         [] {
             ASSERT_EQ(mkdir("/volume1/Public", 0777), 0);
             ASSERT_EQ(chmod("/volume1/Public", 0777), 0);
         }},
        {"/volume1/Shared",
         [] {
             ASSERT_EQ(mkdir("/volume1/Shared", 0755), 0);
             ASSERT_EQ(chmod("/volume1/Shared", 01777), 0);
         },
         true},
        {"/volume2", [] { ASSERT_EQ(mkdir("/volume2", 0755), 0); }},
        {"/volume3", [&] { mountTmpfs("/volume3", "size=1m"); }},
        {"/volume4", [] { ASSERT_EQ(symlink("/volume1", "/volume4"), 0); }},
    };
    for (const auto& row : refused) {
        if (BootDevice() && !row.onBootDevice) {
            continue;
        }
        SCOPED_TRACE(row.volume);
        row.make();
        KDouble::ClearRecords();
        RunResult r = Updater({"-v", row.volume}, std::string(kUpdateDir) + "/updater");
        EXPECT_EQ(r.exitCode, 28) << r.err;
        EXPECT_EQ(Progress(), "A:-28");
        EXPECT_NE(SyslogText().find(std::string("the data volume ") + row.volume), std::string::npos);
        EXPECT_TRUE(KDouble::Records("ioctl").empty()) << "a flash request";
        EXPECT_TRUE(DeviceState() == before) << "the device was changed";
        EXPECT_FALSE(PathExists("/tmp/uboot.ran")) << "the bootloader script ran";
        for (const char* name : {"TenvUpgrade.tar", "TenvUpgrade.tar.gz", "TenvUpgradePackages", "tenvb@ckup"}) {
            EXPECT_FALSE(PathExists(std::string(row.volume) + "/" + name)) << name;
        }
        EXPECT_TRUE(ReadFile("/usr/sbin/lvm") == lvm);
        EXPECT_TRUE(PathExists(std::string(kUpdateDir) + "/hda1.tgz"));
    }
    // A second volume mounted root's alone (every other run stages on the
    // data volume "/volume1").
    Fresh();
    const std::string volume = "/volume5";
    mountTmpfs(volume, "size=64m,mode=0755");
    RunResult r = Update(Package(), {"-v", volume});
    ASSERT_EQ(r.exitCode, 0) << r.err << SyslogText();
    EXPECT_EQ(Progress(), "R:0");
    EXPECT_TRUE(PathExists(volume + "/TenvUpgradePackages"));
    EXPECT_TRUE(PathExists(volume + "/TenvUpgrade.tar") || PathExists(volume + "/TenvUpgrade.tar.gz"));
    EXPECT_FALSE(PathExists("/volume1/TenvUpgradePackages"));
}

TEST_F(UpdateTest, FlashDriverBuffer)
{
    const struct {
        std::string rule;
        bool otherModel;
        int exit;
        std::string record;
        bool rebootMessage;
    } cases[] = {
        // A kernel without the call needs no buffer.
        {"fail call=syscall req=405 errno=ENOSYS", false, 0, "R:0", false},
        {"fail call=syscall req=405 arg=1 errno=ENOMEM", false, 23, "A:-23", true},
        // Freeing fails after a run that succeeded: the run did not.
        {"fail call=syscall req=405 arg=0 errno=ENOMEM", false, 23, "R:-23", true},
        // ... after a run that failed: its own code stays, the sentence is added.
        {"fail call=syscall req=405 arg=0 errno=ENOMEM", true, 12, "A:-12", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        Fresh();
        KDouble::AddRule(c.rule);
        PackageSpec spec = Package();
        if (c.otherModel) {
            spec.unique = "tenv_88f0000_other";
        }
        RunResult r = Update(spec);
        EXPECT_EQ(r.exitCode, c.exit);
        EXPECT_EQ(Progress(), c.record);
        EXPECT_NE(SyslogText().find("fail to malloc mtd driver buffer, error = "), std::string::npos);
        EXPECT_EQ(ReadFile(kMessageFile).find("extramsg=\"Please reboot the system and upgrade immediately.\""),
                  c.rebootMessage ? 0u : std::string::npos);
    }
}

TEST_F(UpdateTest, GroupUpdateSkipsChecksBackupsVerificationAndStagingButMigrates)
{
    PackageSpec spec = Package();
    // Neither the model nor the checksum list is looked at.
    spec.unique = "tenv_88f0000_other";
    ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, spec));
    BreakChecksumLine("zImage");

    RunResult r = Updater({"-g"}, std::string(kUpdateDir) + "/updater");
    ASSERT_EQ(r.exitCode, 0) << r.err << SyslogText();
    EXPECT_EQ(Progress(), "R:0");
    ExpectImagesInstalled(spec);
    std::string log = SyslogText();
    EXPECT_NE(log.find(kMigrationLine), std::string::npos);
    EXPECT_EQ(log.find("fail to analyze"), std::string::npos);
    EXPECT_EQ(log.find("b@ckup"), std::string::npos) << "a backup was taken";
    EXPECT_FALSE(PathExists("/volume1/tenvb@ckup"));
    EXPECT_FALSE(PathExists("/volume1/TenvUpgrade.tar"));
    EXPECT_FALSE(PathExists("/volume1/TenvUpgradePackages"));
    EXPECT_TRUE(PathExists(std::string(kUpdateDir) + "/hda1.tgz"));
}

}  // namespace
}  // namespace e2e
