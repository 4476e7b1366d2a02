/*
 * Exercises the updater's pre-install checks on a simulated appliance: the version rules between
 * installed system and package, reading the package and system VERSION files, system-partition and
 * volume space, shell quoting, the mount helpers and the full UPDTAnalyze pass. CheckTest plants a
 * sentinel message file before each test and points the updater's directory global at kUpdateDir,
 * so a check that writes a message can be told apart from one that leaves it alone. Most cases run
 * in table loops that call ResetAppliance first. Checks that mount, unshare or keep per-process
 * state run inside InChild, so their effects end with the child. AnalyzeTest derives a package
 * spec from the profile, lets a case change it, builds it into kUpdateDir and drives UPDTAnalyze
 * over it.
 */
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sched.h>
#include <string>
#include <vector>

#include "appliance.h"
#include "loopdev.h"
#include "package.h"
#include "qvx/run.h"
#include "storage/disk.h"
#include "updater/check.h"
#include "updater/report.h"
#include "updater/state.h"

namespace {

using qvxtest::ApplianceTest;

// Package directory the tests plant VERSION files in; SetUp copies it into gszUpdateDir so the
// updater reads the same place.
const std::string kUpdateDir = "/volume1/upd@te";
// Sentinel message-file contents: a case that must not write a message expects to read exactly
// this back.
const std::string kMsgBefore = "extramsg=\"before\"\n";

// Renders key/value pairs as VERSION-file lines, each value in double quotes, so
// {"majorversion","4"} becomes the line majorversion="4".
std::string VersionText(const std::vector<std::pair<std::string, std::string>>& keys)
{
    std::string text;
    for (const auto& [k, v] : keys) {
        text += k + "=\"" + v + "\"\n";
    }
    return text;
}

// The keys of a good package "VERSION", build 2151 of the installed 4.1.
std::vector<std::pair<std::string, std::string>> PatchKeys()
{
    // From these keys the tests expect major 4, minor 1 and therefore qvxversion 401, which is
    // major times 100 plus minor.
    return {{"unique", "tenv_88f6282_nas412"},
            {"majorversion", "4"},
            {"minorversion", "1"},
            {"buildphase", "2"},
            {"buildnumber", "2151"},
            {"extractsize", "200000"},
            {"packageextractsize", "1000"},
            {"indexdbextractsize", "300"}};
}

// True when something is mounted at path (per the mount table).
bool Mounted(const std::string& path)
{
    // Each mount-table line starts with device and mount point; getline swallows the rest, so the
    // next read starts on the next line.
    std::ifstream in("/proc/mounts");
    std::string dev, mnt, rest;
    while (in >> dev >> mnt && std::getline(in, rest)) {
        if (mnt == path) {
            return true;
        }
    }
    return false;
}

// In a child made by InChild: a mount namespace of its own, so the volumes a
// case mounts or takes away go with the child.
bool PrivateMounts()
{
    // Making the whole tree private after unshare keeps mounts made in the child from propagating
    // back into the parent's namespace.
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Takes every "/volume..." mount away (deepest first).
void DropVolumes()
{
    std::vector<std::string> mounts;
    std::ifstream in("/proc/mounts");
    std::string dev, mnt, rest;
    while (in >> dev >> mnt && std::getline(in, rest)) {
        // rfind at position 0 is a prefix test, so /volume1, /volumeUSB1/usbshare and
        // /volumeSATA1/satashare all match.
        if (mnt.rfind("/volume", 0) == 0) {
            mounts.push_back(mnt);
        }
    }
    // Undone in reverse table order, so a mount made on top of another comes off before the one
    // beneath it; MNT_DETACH lets busy mounts go lazily.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
        umount2(it->c_str(), MNT_DETACH);
    }
}

// Mounts a tmpfs of the given size at path, creating the directories first; its size is what the
// volume-space cases vary.
bool MountTmpfs(const std::string& path, uint64_t bytes)
{
    // Creates the first path component: /volumeUSB1 for /volumeUSB1/usbshare. For /volume1 both
    // mkdir calls name the same directory, and the second one's EEXIST is ignored. Only two levels
    // are ever created.
    mkdir(path.substr(0, path.find('/', 1)).c_str(), 0755);
    mkdir(path.c_str(), 0755);
    std::string opts = "size=" + std::to_string(bytes);
    return mount("tmpfs", path.c_str(), "tmpfs", 0, opts.c_str()) == 0;
}

// An ext4 image at path holding files (path inside -> content).
bool MakeExt4Image(const std::string& path, const std::map<std::string, std::string>& files, uint64_t bytes = 8 << 20)
{
    namespace fs = std::filesystem;
    // Staging tree next to the image; cleared first so files left by an earlier call don't end up
    // in this image.
    const fs::path content = path + ".content";
    fs::remove_all(content);
    fs::create_directories(content);
    for (const auto& [name, data] : files) {
        ApplianceTest::WriteFile((content / name).string(), data);
    }
    // mkfs.ext4 -d copies the staging tree into the new file system, so the image is filled
    // without being mounted; the staging tree is removed whether this succeeds or not.
    bool ok = qvxtest::MakeImage(path, bytes) &&
              ApplianceTest::Run({"mkfs.ext4", "-q", "-F", "-d", content.string(), path}).exitCode == 0;
    fs::remove_all(content);
    return ok;
}

// Fixture for every test here; it resets the message file and the update directory before each
// test.
class CheckTest : public ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        // Plants kMsgBefore, so a case can tell whether a check wrote a message of its own.
        WriteFile(UPDT_MESSAGE_FILE, kMsgBefore);
        // The updater calls read gszUpdateDir; snprintf bounds the copy by the buffer's size.
        snprintf(gszUpdateDir, sizeof(gszUpdateDir), "%s", kUpdateDir.c_str());
    }
    // The system partition as sfdisk reports it on a non-RAID appliance:
    // partition 1 of sectors sectors; partition 3 starting at start3.
    static void SetPartitions(int64_t sectors, int64_t start3)
    {
        // The end sector is the start plus the count less one: 273042 sectors give 63 to 273104.
        // This answer is tied to the -N1 query and the next one to -N3.
        SetToolAnswer("sfdisk",
                      "/dev/hda1            63   " + std::to_string(63 + sectors - 1) + "   " +
                          std::to_string(sectors) + "  83  Linux\n",
                      0, "-l -uS -N1 /dev/hda");
        SetToolAnswer("sfdisk", "/dev/hda3   " + std::to_string(start3) + "   9999999   5000000  83  Linux\n", 0,
                      "-l -uS -N3 /dev/hda");
    }
};

TEST_F(CheckTest, VersionRules)
{
    // ret and err are the expected return and error code. Per the rows, installEnv 1 marks the
    // installer and mode 1 accepts the same build but not an older one. err 10 means the build is
    // not newer, 13 means a major of 1, and 20 means an intermediate upgrade is needed.
    struct Case {
        const char* what;
        int sysMajor, sysMinor, sysBuild;
        int patchMajor, patchBuild;
        int installEnv, mode;
        int ret, err;
        const char* sentence;  // nullptr: the message file stays as it was
    } cases[] = {
        {"newer build", 4, 1, 2150, 4, 2151, 0, 0, 0, 0, nullptr},
        {"same build, mode 0", 4, 1, 2150, 4, 2150, 0, 0, -1, 10, nullptr},
        {"same build, mode 1", 4, 1, 2150, 4, 2150, 0, 1, 0, 0, nullptr},
        {"older build, mode 1", 4, 1, 2150, 4, 2149, 0, 1, -1, 10, nullptr},
        {"installed major 1", 1, 9, 2150, 4, 2151, 1, 0, -1, 13, nullptr},
        {"package major 1", 4, 1, 2150, 1, 2151, 0, 1, -1, 13, nullptr},
        {"QVX 2.0", 2, 0, 900, 4, 2151, 0, 0, -1, 20, UPDT_MSG_UPGRADE_TO_22_FIRST},
        {"QVX 2.1", 2, 1, 900, 4, 2151, 0, 0, -1, 20, UPDT_MSG_UPGRADE_TO_40_FIRST},
        {"QVX 3.99", 3, 99, 900, 4, 2151, 0, 0, -1, 20, UPDT_MSG_UPGRADE_TO_40_FIRST},
        {"QVX 4.0", 4, 0, 900, 4, 2151, 0, 0, 0, 0, nullptr},
        {"minor counted mod 100", 3, 101, 900, 4, 2151, 0, 0, -1, 20, UPDT_MSG_UPGRADE_TO_40_FIRST},
        {"QVX 2.0 in the installer", 2, 0, 900, 4, 2151, 1, 0, 0, 0, nullptr},
        {"QVX 3.5 in the installer, old build", 3, 5, 2200, 4, 2151, 1, 0, -1, 10, nullptr},
    };
    for (const Case& c : cases) {
        // Restored on each pass, so a message expected from one row cannot carry over into the
        // next.
        WriteFile(UPDT_MESSAGE_FILE, kMsgBefore);
        UPDT_SYS_VERSION sys{};
        sys.major = c.sysMajor;
        sys.minor = c.sysMinor;
        // Mirrors the qvxversion rule of major times 100 plus minor mod 100. So 3.99 gives 399 and
        // 3.101 gives 301, both below 400, and both must go to 4.0 first (err 20). 4.0 gives 400
        // and passes. In the installer, 2.0 passes this rule, but the build rule still applies.
        sys.qvxversion = c.sysMajor * 100 + c.sysMinor % 100;
        sys.build = c.sysBuild;
        UPDT_PATCH_VERSION patch{};
        patch.major = c.patchMajor;
        patch.minor = 1;
        patch.build = c.patchBuild;
        patch.qvxversion = c.patchMajor * 100 + 1;
        int err = 0;
        EXPECT_EQ(UPDTCheckVersion(&sys, &patch, c.installEnv, c.mode, &err), c.ret) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
        // A row with no sentence must leave kMsgBefore in place, whether it is accepted or
        // refused.
        std::string msg = c.sentence ? std::string("extramsg=\"") + c.sentence + "\"\n" : kMsgBefore;
        EXPECT_EQ(ReadFile(UPDT_MESSAGE_FILE), msg) << c.what;
    }
}

TEST_F(CheckTest, AcceptedVersionIsLoggedAsTheUpgrade)
{
    // The two records take their fields in different orders. The system takes qvxversion 401
    // before build 2150 and phase 2, while the patch takes phase 7 before build 3001 and
    // qvxversion 503. The log prints major.minor.phase.build.
    UPDT_SYS_VERSION sys{"m", 4, 1, 401, 2150, 2};
    UPDT_PATCH_VERSION patch{"m", 5, 3, 7, 3001, 503, 0, 0, 0};
    int err = 0;
    ASSERT_EQ(UPDTCheckVersion(&sys, &patch, 0, 0, &err), 0);
    EXPECT_NE(ReadFile(UPDT_LOG_FILE).find("\tUpgrade from version 4.1.2.2150 to version 5.3.7.3001\n"),
              std::string::npos);
    EXPECT_NE(SyslogText().find("orgBuildNumber = 2150, newBuildNumber=3001"), std::string::npos);
    // A null system record is refused with -1 and logged rather than dereferenced.
    EXPECT_EQ(UPDTCheckVersion(nullptr, &patch, 0, 0, &err), -1);
    EXPECT_NE(SyslogText().find("bad parameters"), std::string::npos);
}

TEST_F(CheckTest, PackageVersionFiles)
{
    const std::string file = kUpdateDir + "/VERSION";
    // without and with rebuild the good keys, one with a key removed and the other with one value
    // replaced.
    auto without = [](const std::string& key) {
        auto keys = PatchKeys();
        std::erase_if(keys, [&](auto& kv) { return kv.first == key; });
        return VersionText(keys);
    };
    auto with = [](const std::string& key, const std::string& value) {
        auto keys = PatchKeys();
        for (auto& kv : keys) {
            if (kv.first == key) {
                kv.second = value;
            }
        }
        return VersionText(keys);
    };
    // err 7 marks an unreadable file or field, and 9 a missing or empty unique, which logs none of
    // the failure lines. In the "no owner read" row, mode 0244 leaves the owner write-only.
    // "version 1.0" is accepted here; a major of 1 is refused only later, by UPDTCheckVersion with
    // 13.
    struct Case {
        const char* what;
        std::function<void()> plant;
        int ret, err;
        std::string log;  // expected in syslog ("" : none of the failure lines)
    } cases[] = {
        {"good", [&] { WriteFile(file, VersionText(PatchKeys())); }, 0, 0, ""},
        {"empty", [&] { WriteFile(file, ""); }, -1, 7, "the file [" + file + "]"},
        {"directory", [&] { std::filesystem::create_directories(file); }, -1, 7, "the file [" + file + "]"},
        {"no owner read", [&] { WriteFile(file, VersionText(PatchKeys()), 0244); }, -1, 7, "the file [" + file + "]"},
        {"missing", [] {}, -1, 7, "the file [" + file + "]"},
        {"no unique", [&] { WriteFile(file, without("unique")); }, -1, 9, ""},
        {"empty unique", [&] { WriteFile(file, with("unique", "")); }, -1, 9, ""},
        {"no major", [&] { WriteFile(file, without("majorversion")); }, -1, 7, "Fail to read new major version"},
        {"no minor", [&] { WriteFile(file, without("minorversion")); }, -1, 7, "Fail to read new minor version"},
        {"no phase", [&] { WriteFile(file, without("buildphase")); }, -1, 7, "Fail to read new build phase"},
        {"no build", [&] { WriteFile(file, without("buildnumber")); }, -1, 7, "Fail to read new build number"},
        {"no extractsize", [&] { WriteFile(file, without("extractsize")); }, -1, 7, "Fail to get patch size"},
        {"no packageextractsize", [&] { WriteFile(file, without("packageextractsize")); }, -1, 7,
         "Fail to get package size"},
        {"no indexdbextractsize", [&] { WriteFile(file, without("indexdbextractsize")); }, -1, 7,
         "Fail to get indexdb size"},
        {"build too long for its buffer", [&] { WriteFile(file, with("buildnumber", "123456789")); }, -1, 7,
         "Fail to read new build number"},
        {"build 0", [&] { WriteFile(file, with("buildnumber", "0")); }, -1, 7,
         "bad buildnumber or version of patch in [" + file + "]: 0, 4, 1"},
        {"version 0.1", [&] { WriteFile(file, with("majorversion", "0")); }, -1, 7,
         "bad buildnumber or version of patch in [" + file + "]: 2151, 0, 1"},
        {"version 1.0", [&] { WriteFile(file, with("majorversion", "1")); }, 0, 0, ""},
    };
    // Each row starts from a reset appliance, so the VERSION file or directory planted by the
    // previous row is gone.
    for (const Case& c : cases) {
        ResetAppliance();
        c.plant();
        UPDT_PATCH_VERSION ver;
        // The 0x55 fill means a field the call leaves unset cannot pass as zero.
        memset(&ver, 0x55, sizeof(ver));
        int err = 0;
        EXPECT_EQ(UPDTGetPatchVersion(kUpdateDir.c_str(), &ver, &err), c.ret) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
        std::string log = SyslogText();
        if (!c.log.empty()) {
            EXPECT_NE(log.find(c.log), std::string::npos) << c.what << "\n" << log;
        } else {
            // With no expected failure line, neither failure prefix may appear anywhere in the
            // syslog.
            EXPECT_EQ(log.find("the file ["), std::string::npos) << c.what;
            EXPECT_EQ(log.find("Fail to"), std::string::npos) << c.what;
        }
        if (c.ret == 0) {
            EXPECT_STREQ(ver.unique, "tenv_88f6282_nas412");
            // Only the "good" and "version 1.0" rows return 0, so major is 4 or 1, and qvxversion
            // is 401 or 101.
            EXPECT_EQ(ver.major, std::string(c.what) == "good" ? 4 : 1);
            EXPECT_EQ(ver.minor, 1);
            EXPECT_EQ(ver.buildphase, 2);
            EXPECT_EQ(ver.build, 2151);
            EXPECT_EQ(ver.qvxversion, ver.major * 100 + 1);
            EXPECT_EQ(ver.extractsize, 200000);
            EXPECT_EQ(ver.packageextractsize, 1000);
            EXPECT_EQ(ver.indexdbextractsize, 300);
        }
    }
}

TEST_F(CheckTest, InstalledSystemVersion)
{
    // err 8 marks the model file and 6 the version file. The root passed is /, so the logged paths
    // begin with //, and the build-0 line names the root as [/].
    struct Case {
        const char* what;
        std::string info, version;  // "/etc.defaults/tenvinfo.conf", "/etc.defaults/VERSION"
        int ret, err;
        std::string log;
    } cases[] = {
        {"the sim's", ReadFile("/etc.defaults/tenvinfo.conf"), ReadFile("/etc.defaults/VERSION"), 0, 0, ""},
        {"no model", "supportraid=\"no\"\n", ReadFile("/etc.defaults/VERSION"), -1, 8,
         "fail to read company in //etc.defaults/tenvinfo.conf"},
        {"no major", "unique=\"m\"\n", "minorversion=1\nbuildphase=2\nbuildnumber=5\n", -1, 6,
         "fail to read major version in //etc.defaults/VERSION"},
        {"no buildphase", "unique=\"m\"\n", "majorversion=4\nminorversion=1\nbuildnumber=5\n", -1, 6,
         "fail to read buildphase in //etc.defaults/VERSION"},
        {"no build", "unique=\"m\"\n", "majorversion=4\nminorversion=1\nbuildphase=2\n", -1, 6,
         "fail to read buildnumber in //etc.defaults/VERSION"},
        {"build 0", "unique=\"m\"\n", "majorversion=4\nminorversion=1\nbuildphase=2\nbuildnumber=0\n", -1, 6,
         "bad buildnumber or version of system in [/]: 0, 4, 1"},
    };
    for (const Case& c : cases) {
        ResetAppliance();
        WriteFile("/etc.defaults/tenvinfo.conf", c.info);
        WriteFile("/etc.defaults/VERSION", c.version);
        UPDT_SYS_VERSION ver;
        memset(&ver, 0x55, sizeof(ver));
        int err = 0;
        EXPECT_EQ(UPDTGetSystemVersion("/", &ver, &err), c.ret) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
        if (!c.log.empty()) {
            EXPECT_NE(SyslogText().find(c.log), std::string::npos) << c.what << "\n" << SyslogText();
        }
        if (c.ret == 0) {
            // The simulator's installed version is the reference for the row that keeps the
            // simulator's own files.
            qvxtest::ApplianceVersion sim = qvxtest::InstalledVersion(Profile());
            EXPECT_EQ(ver.unique, sim.unique);
            EXPECT_EQ(ver.major, sim.major);
            EXPECT_EQ(ver.minor, sim.minor);
            EXPECT_EQ(ver.qvxversion, sim.major * 100 + sim.minor);
            EXPECT_EQ(ver.buildphase, sim.buildPhase);
            EXPECT_EQ(ver.build, sim.buildNumber);
        }
    }
}

// The system is read through the root it is given, never through a link
// below it: a disk's system partition may hold one that leads, in the
// running system, into a share whose user wrote the "system" there.
TEST_F(CheckTest, InstalledSystemVersionNeverThroughALink)
{
    const std::map<std::string, std::string> system = {{"tenvinfo.conf", ReadFile("/etc.defaults/tenvinfo.conf")},
                                                       {"VERSION", ReadFile("/etc.defaults/VERSION")}};
    // err shows which file was refused: 8 where the model file, or the folder holding it, is a
    // link, and 6 where only VERSION is a link.
    const struct {
        const char* what;
        const char* link;  // below /tmp/root, to /tmp/elsewhere/...
        const char* to;
        int err;
    } cases[] = {
        {"the folder a link", "etc.defaults", "/tmp/elsewhere", 8},
        {"the model's file a link", "etc.defaults/tenvinfo.conf", "/tmp/elsewhere/tenvinfo.conf", 8},
        {"the version file a link", "etc.defaults/VERSION", "/tmp/elsewhere/VERSION", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAppliance();
        for (const auto& [name, data] : system) {
            ASSERT_TRUE(WriteFile("/tmp/elsewhere/" + name, data));
            ASSERT_TRUE(WriteFile("/tmp/root/etc.defaults/" + name, data));
        }
        const std::string link = std::string("/tmp/root/") + c.link;
        // The planted file or folder is removed first, so symlink can create the link in its
        // place.
        ASSERT_EQ(0, Run({"/bin/rm", "-rf", link}).exitCode);
        ASSERT_EQ(0, symlink(c.to, link.c_str()));
        UPDT_SYS_VERSION ver;
        int err = 0;
        EXPECT_EQ(-1, UPDTGetSystemVersion("/tmp/root", &ver, &err));
        EXPECT_EQ(c.err, err);
    }
    // Unlinked, the same files read.
    ResetAppliance();
    // Control case: the same contents as regular files under /tmp/root do read, so the refusals
    // above come from the links alone.
    for (const auto& [name, data] : system) {
        ASSERT_TRUE(WriteFile("/tmp/root/etc.defaults/" + name, data));
    }
    UPDT_SYS_VERSION ver;
    int err = 0;
    EXPECT_EQ(0, UPDTGetSystemVersion("/tmp/root", &ver, &err));
}

TEST_F(CheckTest, SystemPartitionWithoutRaid)
{
    // Sectors are 512 bytes, so a partition that is not resizable offers sectors/2 KB, rounded
    // down: 4980087 gives 2490043. A need is sufficient when extractKB plus 10240 KB of headroom
    // is at most that, so 2479803 passes and 2479804 fails. Moving partition 3 from 1333332 to
    // 1333331 makes 273042 sectors count as their own 136521 KB. A need of -10241 leaves -1, which
    // the test expects to pass even without a partition table.
    struct Case {
        const char* what;
        int64_t sectors;  // of partition 1; -1: sfdisk reports nothing
        int64_t start3;   // of partition 3
        int64_t extractKB;
        int resizable, sufficient;
        std::string log;
    } cases[] = {
        // Resizable: counts as 361431 KB, of which 10240 are headroom.
        {"old 273042, room", 273042, 1333332, 351191, 1, 1, ""},
        {"old 273042, 1 KB short", 273042, 1333332, 351192, 1, 0,
         "System Partition is not sufficient. (361431 < 361432)"},
        {"old 530082, room", 530082, 1333332, 351191, 1, 1, ""},
        {"data starts too early", 273042, 1333331, 126281, 0, 1, "System Partition is not resizeable. (1333331)"},
        {"data starts too early, short", 273042, 1333331, 126282, 0, 0,
         "System Partition is not sufficient. (136521 < 136522)"},
        {"other size", 4980087, 1333332, 2479803, 0, 1, ""},
        {"other size, short", 4980087, 1333332, 2479804, 0, 0,
         "System Partition is not sufficient. (2490043 < 2490044)"},
        {"no partition table", -1, -1, 0, 0, 0, "RCPartitionConfigs(/dev/hda1) failed"},
        {"negative need", -1, -1, -10241, 0, 1, ""},
    };
    for (const Case& c : cases) {
        ResetAppliance();
        WriteFile("/etc.defaults/tenvinfo.conf", "unique=\"m\"\nsupportraid=\"no\"\n");
        if (c.sectors >= 0) {
            SetPartitions(c.sectors, c.start3);
        } else {
            ASSERT_EQ(unlink("/dev/hda"), 0);  // no disk to read a table from
        }
        // Both calls run in a child. The size check's return becomes the child's result and is
        // compared with sufficient; with sectors -1, resizable is expected to be 0.
        EXPECT_EQ(InChild([&] {
                      EXPECT_EQ(UPDTIsSysPartitionResizable(c.sectors), c.resizable) << c.what;
                      return UPDTCheckSysPartitionSize(c.extractKB);
                  }),
                  c.sufficient)
            << c.what;
        if (!c.log.empty()) {
            EXPECT_NE(SyslogText().find(c.log), std::string::npos) << c.what << "\n" << SyslogText();
        }
    }
}

TEST_F(CheckTest, SystemPartitionOnRaid)
{
    // md0 is the system array; its size comes from the device itself.
    const uint64_t bytes = 64 << 20;  // 65536 KB
    WriteFile("/etc.defaults/tenvinfo.conf", "unique=\"m\"\nsupportraid=\"yes\"\n");
    // Each check runs in its own child process, so no answer read by one check carries into the
    // next.
    auto check = [](int64_t extractKB) { return InChild([=] { return UPDTCheckSysPartitionSize(extractKB); }); };

    // With no md0 device the size cannot be read, and even a zero need fails.
    ASSERT_EQ(unlink("/dev/md0"), 0);
    EXPECT_EQ(check(0), 0);
    EXPECT_NE(SyslogText().find("Failed to open [/dev/md0]"), std::string::npos);

    ASSERT_TRUE(qvxtest::MakeImage("/tmp/md0.img", bytes));
    qvxtest::LoopDevice md0;
    ASSERT_TRUE(md0.Attach("/tmp/md0.img", "/dev/md0"));
    // 65536 KB less the 10240 KB of headroom is the largest extract that fits; one KB more fails.
    EXPECT_EQ(check(65536 - 10240), 1);
    EXPECT_EQ(check(65536 - 10240 + 1), 0);
    EXPECT_NE(SyslogText().find("System Partition is not sufficient. (65536 < 65537)"), std::string::npos);
    // The RAID appliance never asks for the partition table.
    EXPECT_TRUE(ToolCalls("sfdisk").empty());
}

TEST_F(CheckTest, VolumeSpaceForThePackages)
{
    // 512 KB of packages need 1024 KB: a volume must have more free.
    const int64_t packageKB = 512;
    // 1024 KB in bytes. A tmpfs of exactly this much must still fail, because free space has to
    // exceed the need, while one 4096-byte block more passes.
    const uint64_t need = 1024 * 1024;
    struct Volume {
        std::string path;
        uint64_t bytes;
    };
    // Only /volume<N> mounts provide the room. A large USB share beside a full internal volume
    // still fails. With no internal volume at all, the check passes and logs no summary line.
    struct Case {
        const char* what;
        std::vector<Volume> volumes;
        int ret;
        std::string log;  // the summary line, "" when none is expected
    } cases[] = {
        {"exactly the need",
         {{"/volume1", need}},
         -1,
         "[CheckPackageSize] Find [1] internal volume, external volume count= [0]"},
        {"one block more",
         {{"/volume1", need + 4096}},
         0,
         "[CheckPackageSize] Find [1] internal volume, external volume count= [0]"},
        {"no volume", {}, 0, ""},
        {"only USB and eSATA", {{"/volumeUSB1/usbshare", 4096}, {"/volumeSATA1/satashare", 4096}}, 0, ""},
        {"second internal has room",
         {{"/volume1", need}, {"/volume2", need + 4096}},
         0,
         "[CheckPackageSize] Find [2] internal volume, external volume count= [0]"},
        {"USB has room, internal not",
         {{"/volumeUSB1/usbshare", 8 * need}, {"/volume1", need}},
         -1,
         "[CheckPackageSize] Find [2] internal volume, external volume count= [1]"},
    };
    for (const Case& c : cases) {
        ResetAppliance();
        WriteFile(UPDT_MESSAGE_FILE, kMsgBefore);
        // Mounts happen in a private namespace inside a child, so both the planted volumes and the
        // dropped ones are restored when the child ends.
        int ret = InChild([&] {
            if (!PrivateMounts()) {
                ADD_FAILURE() << "no mount namespace";
                // 99 matches no expected result, so a failed unshare shows up as a mismatch as
                // well as a failure.
                return 99;
            }
            DropVolumes();
            for (const Volume& v : c.volumes) {
                EXPECT_TRUE(MountTmpfs(v.path, v.bytes)) << v.path;
            }
            return CheckPackageSize(packageKB) & 0xff;
        });
        // Both sides are masked to one byte, so an expected -1 is checked as 255.
        EXPECT_EQ(ret, c.ret & 0xff) << c.what;
        std::string log = SyslogText();
        if (c.log.empty()) {
            EXPECT_EQ(log.find("Find ["), std::string::npos) << c.what;
        } else {
            EXPECT_NE(log.find(c.log), std::string::npos) << c.what << "\n" << log;
        }
        EXPECT_NE(log.find(c.ret == 0 ? "CheckPackageSize, err=0" : "CheckPackageSize, err=-1"), std::string::npos)
            << c.what;
        // A refusal replaces the message with the capacity needed, which is 2.00 MB here for 512
        // KB of packages.
        EXPECT_EQ(ReadFile(UPDT_MESSAGE_FILE),
                  c.ret == 0 ? kMsgBefore
                             : "extramsg=\"Insufficient capacity for update. Please make sure the "
                               "volume has at least 2.00 MB available.\"\n")
            << c.what;
    }
}

TEST_F(CheckTest, ShellCommandsEndStrictly)
{
    // ShellStatus gives the exit code, or 128 plus the signal number for a killed shell, as shells
    // report it.
    EXPECT_EQ(qvx::ShellStatus("exit 0"), 0);
    EXPECT_EQ(qvx::ShellStatus("exit 3"), 3);
    EXPECT_EQ(qvx::ShellStatus("kill -KILL $$"), 128 + SIGKILL);
    // ShellWord must turn quotes, $(...), double quotes and a newline into one literal word: echo
    // prints it back intact, and the command substitution never runs.
    EXPECT_EQ(qvx::ShellStatus("/bin/echo " + qvx::ShellWord("a'b $(touch /tmp/x) \"c\"\nd") + " > /tmp/out"), 0);
    EXPECT_EQ(ReadFile("/tmp/out"), "a'b $(touch /tmp/x) \"c\"\nd\n");
    EXPECT_FALSE(PathExists("/tmp/x"));
    // An empty word still counts as an argument, so echo prints it followed by a space and x.
    EXPECT_EQ(qvx::ShellStatus("/bin/echo " + qvx::ShellWord("") + " x > /tmp/out"), 0);
    EXPECT_EQ(ReadFile("/tmp/out"), " x\n");
}

TEST_F(CheckTest, MountAndUnmount)
{
    ASSERT_TRUE(MakeExt4Image("/tmp/sys.img", {{"hello", "world"}}));
    qvxtest::LoopDevice dev;
    ASSERT_TRUE(dev.Attach("/tmp/sys.img", "/dev/sda1"));
    // The mount point comes from outside: it must reach the shell as one word.
    const std::string mnt = "/tmp/root $(touch /tmp/pwned);'x";

    EXPECT_EQ(UPDTMount("/dev/sda1", mnt.c_str()), 0);
    // The mount table writes spaces as \040, so the test looks for the escaped form of the same
    // path.
    EXPECT_TRUE(Mounted("/tmp/root\\040$(touch\\040/tmp/pwned);'x"));
    EXPECT_EQ(ReadFile(mnt + "/hello"), "world");
    EXPECT_EQ(UPDTUmount(mnt.c_str()), 0);
    EXPECT_FALSE(PathExists(mnt + "/hello"));
    // A second unmount of a path that is no longer mounted must fail.
    EXPECT_NE(UPDTUmount(mnt.c_str()), 0);
    EXPECT_FALSE(PathExists("/tmp/pwned"));

    // Mounted there already: nothing more to do.
    EXPECT_EQ(UPDTMount("/dev/sda1", UPDT_SYS_ROOT_MOUNT), 0);
    EXPECT_EQ(UPDTMount("/dev/sda1", UPDT_SYS_ROOT_MOUNT), 0);
    // The second mount is only logged; the log shows UPDT_SYS_ROOT_MOUNT as /tmpRoot.
    EXPECT_NE(SyslogText().find("already mounted. dev=/dev/sda1, path=/tmpRoot"), std::string::npos);
    EXPECT_EQ(UPDTUmount(UPDT_SYS_ROOT_MOUNT), 0);
    EXPECT_FALSE(Mounted(UPDT_SYS_ROOT_MOUNT));

    // A device that does not exist fails the mount; a mount point below a regular file fails at
    // mkdir.
    EXPECT_NE(UPDTMount("/dev/sdz9", "/tmp/mnt"), 0);
    EXPECT_NE(SyslogText().find("mount root partition failed. devPath=/dev/sdz9, path=/tmp/mnt"), std::string::npos);
    WriteFile("/tmp/file", "");
    EXPECT_NE(UPDTMount("/dev/sda1", "/tmp/file/mnt"), 0);
    EXPECT_NE(SyslogText().find("fail to make directory :/tmp/file/mnt"), std::string::npos);
    // A null device or path returns -1 outright.
    EXPECT_EQ(UPDTMount(nullptr, "/tmp/mnt"), -1);
    EXPECT_EQ(UPDTUmount(nullptr), -1);
}

// The whole analysis of a package built as a release would be, on the
// profile's own disks: a system partition (or array) of 2490240 KB.
class AnalyzeTest : public CheckTest {
protected:
    void SetUp() override
    {
        CheckTest::SetUp();
        // spec_ starts as the profile's next-build package, and cases change it before Analyze
        // builds it.
        spec_ = qvxtest::PackageFor(Profile());
    }
    // Builds spec_ and analyses it in a fresh process (the RAID answer is kept
    // per process); check sees the record the analysis filled.
    int Analyze(int installEnv, const std::function<void(const UPDT_PATCH_VERSION&)>& check = {})
    {
        // A failed build is reported and returned as -1, a code no case expects.
        if (!qvxtest::BuildPackage(kUpdateDir, spec_)) {
            ADD_FAILURE() << "package";
            return -1;
        }
        return InChild([&] {
            UPDT_PATCH_VERSION ver;
            // The 0x55 fill lets check spot fields that UPDTAnalyze left unset.
            memset(&ver, 0x55, sizeof(ver));
            int code = UPDTAnalyze(installEnv, &ver);
            if (check) {
                check(ver);
            }
            return code;
        });
    }
    qvxtest::PackageSpec spec_;
};

TEST_F(AnalyzeTest, PackageOfTheNextBuildPasses)
{
    ASSERT_EQ(Analyze(0,
                      [&](const UPDT_PATCH_VERSION& ver) {
                          UPDT_PATCH_VERSION read;
                          int err = 0;
                          // The record UPDTAnalyze filled must match, byte for byte, a fresh read
                          // of the same VERSION file.
                          ASSERT_EQ(UPDTGetPatchVersion(kUpdateDir.c_str(), &read, &err), 0);
                          EXPECT_EQ(memcmp(&ver, &read, sizeof(ver)), 0);
                          EXPECT_EQ(ver.unique, spec_.unique);
                          EXPECT_EQ(ver.build, spec_.buildNumber);
                      }),
              0);
    // The installed system is 4.1 phase 2 build 2150, so the profile's package is build 2151 of
    // the same version and is accepted without a message.
    EXPECT_NE(ReadFile(UPDT_LOG_FILE).find("Upgrade from version 4.1.2.2150 to version 4.1.2.2151"), std::string::npos);
    EXPECT_EQ(ReadFile(UPDT_MESSAGE_FILE), kMsgBefore);
}

TEST_F(AnalyzeTest, RefusedPackages)
{
    const std::string sysvol = std::string("extramsg=\"") + UPDT_MSG_SYSVOL_INSUFFICIENT + "\"\n";
    // code is UPDTAnalyze's result: 10 for a build that is not newer, 12 for another model, 9 for
    // no model, 13 for major 1, and 16 for either space check. The root archive row asks for
    // 2490240 - 10240 + 1 KB, one KB more than the system partition can hold.
    struct Case {
        const char* what;
        std::function<void(qvxtest::PackageSpec&)> change;
        int code;
        std::string msg;  // the message file afterwards
        std::string log;
    } cases[] = {
        {"same build", [](auto& s) { s.buildNumber--; }, 10, kMsgBefore, ""},
        {"model in other case",
         [](auto& s) {
             // Upper-casing the model still passes, so models are compared without regard to case.
             for (char& ch : s.unique)
                 ch = static_cast<char>(toupper(ch));
         },
         0, kMsgBefore, ""},
        {"other model", [](auto& s) { s.unique = "tenv_other_model"; }, 12, kMsgBefore,
         "New Unique=[tenv_other_model]"},
        {"no model", [](auto& s) { s.versionOmit = {"unique"}; }, 9, kMsgBefore, ""},
        {"root archive too large", [](auto& s) { s.extractSize = 2490240 - 10240 + 1; }, 16, sysvol,
         "System Partition is not sufficient. (2490240 < 2490241)"},
        {"packages too large", [](auto& s) { s.packageExtractSize = int64_t(1) << 40; }, 16,
         "extramsg=\"Insufficient capacity for update. Please make sure the volume has at least "
         "2147483649.00 MB available.\"\n",
         "CheckPackageSize, err=-1"},
        {"major 1",
         [](auto& s) {
             // A 1.9 package is refused with 13, as in VersionRules.
             s.majorVersion = 1;
             s.minorVersion = 9;
         },
         13, kMsgBefore, ""},
    };
    for (const Case& c : cases) {
        ResetAppliance();
        WriteFile(UPDT_MESSAGE_FILE, kMsgBefore);
        // Each row gets a fresh spec, so one row's change does not carry into the next.
        spec_ = qvxtest::PackageFor(Profile());
        c.change(spec_);
        EXPECT_EQ(Analyze(0), c.code) << c.what;
        EXPECT_EQ(ReadFile(UPDT_MESSAGE_FILE), c.msg) << c.what;
        if (!c.log.empty()) {
            EXPECT_NE(SyslogText().find(c.log), std::string::npos) << c.what << "\n" << SyslogText();
        }
    }
}

TEST_F(AnalyzeTest, InstallerChecksTheSystemOnTheDiskAndUnmountsIt)
{
    // disk returns the system partition's files for a build; an empty build gives an empty file
    // system.
    auto disk = [](const std::string& build) {
        std::map<std::string, std::string> files;
        if (!build.empty()) {
            files["etc.defaults/tenvinfo.conf"] = "unique=\"tenv_88f6282_nas412\"\n";
            files["etc.defaults/VERSION"] =
                "majorversion=\"4\"\nminorversion=\"1\"\nbuildphase=\"2\"\nbuildnumber=\"" + build + "\"\n";
        }
        return files;
    };
    // A disk with a file system but no system is accepted, with the unreadable model only logged;
    // a device with no file system fails to mount and gives 5.
    struct Case {
        const char* what;
        bool device;
        std::string diskBuild;  // "" : an empty file system
        int code;
        std::string log;
    } cases[] = {
        {"older system on the disk", true, "2150", 0, ""},
        {"same build on the disk", true, "2151", 0, ""},
        {"newer system on the disk", true, "2152", 10, "orgBuildNumber = 2152, newBuildNumber=2151"},
        {"disk without a system", true, "", 0, "fail to read company in /tmpRoot/etc.defaults/tenvinfo.conf"},
        {"no system partition", false, "", 5, "fail to mount root partition at /tmpRoot"},
    };
    // The system device of the profile (the array on RAID appliances, whose
    // size is checked first) in place of the profile's own; without a
    // system partition, a device of the size without a file system.
    char sysdev[32] = {};
    // The profile's system device path, which is the array on RAID profiles, is where the loop
    // device is attached in place of the profile's own device.
    ASSERT_EQ(TENVDiskSysDevicePathGet(sysdev, sizeof sysdev), 0);
    for (const Case& c : cases) {
        ResetAppliance();
        if (c.device) {
            ASSERT_TRUE(MakeExt4Image("/tmp/sys.img", disk(c.diskBuild), 32 << 20));
        } else {
            // A blank image of the same size has no file system, so the mount at /tmpRoot fails.
            ASSERT_TRUE(qvxtest::MakeImage("/tmp/sys.img", 32 << 20));
        }
        qvxtest::LoopDevice dev;
        ASSERT_TRUE(dev.Attach("/tmp/sys.img", sysdev));
        // installEnv 1 makes the disk's build decide against the package's 2151. 2152 on the disk
        // is refused with 10, while 2150 and 2151 both pass.
        EXPECT_EQ(Analyze(1), c.code) << c.what;
        // Whatever the outcome, the analysis must leave /tmpRoot unmounted.
        EXPECT_FALSE(Mounted(UPDT_SYS_ROOT_MOUNT)) << c.what;
        if (!c.log.empty()) {
            EXPECT_NE(SyslogText().find(c.log), std::string::npos) << c.what << "\n" << SyslogText();
        }
    }
}

}  // namespace
