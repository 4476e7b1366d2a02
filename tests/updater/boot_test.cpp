// The boot-device install on the bootdev appliance: a real ext2 partition at
// "/dev/tenvboot2" (sim/setup.d/40-bootdev.sh), the boot lock's semaphore in
// the appliance's own IPC namespace, the kernel's reference count as a key
// file.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../../updater/image/image_util.h"
#include "appliance.h"
#include "package.h"
#include "updater/boot.h"
#include "updater/image.h"
#include "updater/state.h"

namespace {

using qvxtest::ApplianceTest;

using Files = std::map<std::string, std::string>;

const std::string kInstalled = "/.qvx-sim/cache/40-bootdev/files/";
const std::string kUpdateDir = "/volume1/upd@te";
const std::string kFlag = "/proc/sys/kernel/tenv_install_flag";
const std::vector<std::string> kBootNames = {"zImage", "rd.bin", "vendor", "checksum.tenv"};

int SemValue()
{
    int id = semget(TENV_BOOT_SEM_KEY, 1, 0);
    return id < 0 ? -1 : semctl(id, 0, GETVAL);
}

// The names whose contents differ between two sets of files ("" when none):
// the images are too big to print.
std::string Differing(const Files& got, const Files& want)
{
    std::string names;
    for (const std::string& n : kBootNames) {
        auto g = got.find(n);
        auto w = want.find(n);
        bool same = (g == got.end()) == (w == want.end()) && (g == got.end() || g->second == w->second);
        if (!same) {
            names += (names.empty() ? "" : " ") + n;
        }
    }
    return names;
}

bool BootMounted()
{
    return ApplianceTest::ReadFile("/proc/mounts").find(" " TENV_BOOT_MOUNT " ") != std::string::npos;
}

class BootDevTest : public ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        // The boot lock of an earlier test of this process is given back; a
        // fresh semaphore per test keeps a broken one from spreading.
        int id = semget(TENV_BOOT_SEM_KEY, 1, 0);
        if (id >= 0) {
            semctl(id, 0, IPC_RMID);
        }
        installed_ = BootFiles();
        ASSERT_EQ(installed_.size(), 4u) << "the profile's boot partition";
        ASSERT_EQ(chdir("/"), 0);
        strcpy(gszVolume, "/volume1");
        ASSERT_EQ(qvx::updater::HoldDataVolume(), 0);
        strcpy(gszUpdateDir, kUpdateDir.c_str());
        gbGroupUpdate = 0;
        memset(gPatchInfo, 0, sizeof(gPatchInfo));
        memcpy(gPatchInfo, gPatchInfoUsbBoot, sizeof(gPatchInfoUsbBoot));
        gnPatchInfo = 3;
    }
    void TearDown() override
    {
        if (BootMounted()) {
            TENVBootPartitionLock();
        }
        chdir("/");
    }

    // Writes a release's package with only the named images; newFiles_ and
    // lines_ hold the images and their lines of its checksum list. edit, when
    // given, rewrites that list from lines_.
    void WritePackage(const std::vector<std::string>& names, const std::function<std::string()>& edit = nullptr,
                      const std::string& dir = kUpdateDir)
    {
        qvxtest::PackageSpec spec = qvxtest::PackageFor("bootdev");
        for (const std::string& n : qvxtest::ImageFiles("bootdev")) {
            if (std::find(names.begin(), names.end(), n) == names.end()) {
                spec.RemoveImage(n);
            }
        }
        spec.rootArchive = spec.packages = spec.indexdb = false;
        ASSERT_TRUE(qvxtest::BuildPackage(dir, spec));
        newFiles_.clear();
        for (const qvxtest::PackageImage& image : spec.images) {
            newFiles_[image.name] = image.data;
        }
        lines_.clear();
        std::istringstream list(ReadFile(dir + "/checksum.tenv"));
        for (std::string line; std::getline(list, line);) {
            std::istringstream words(line);
            std::string crc, size, name;
            if (words >> crc >> size >> name && crc != "#") {
                lines_[name] = line;
            }
        }
        ASSERT_EQ(lines_.size(), names.size());
        if (edit) {
            ASSERT_TRUE(WriteFile(dir + "/checksum.tenv", edit()));
        }
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }

    // The boot partition's files, read from a mount of our own.
    static Files BootFiles()
    {
        const char* dir = "/tmp/bootcheck";
        mkdir(dir, 0755);
        Files files;
        if (mount(TENV_BOOT_DEVICE, dir, "ext2", MS_RDONLY, nullptr) != 0) {
            ADD_FAILURE() << "cannot mount the boot partition: " << strerror(errno);
            return files;
        }
        for (const std::string& n : kBootNames) {
            if (PathExists(std::string(dir) + "/" + n)) {
                files[n] = ReadFile(std::string(dir) + "/" + n);
            }
        }
        umount(dir);
        return files;
    }

    // Runs the install as the update run does; stops at the first failure.
    int InstallRun(int fSkipChecksum)
    {
        if (TENVBootPartitionUnlock() != 0) {
            return 1;
        }
        int step = TENVBootInitPatch() != 0                   ? 2
                   : !gbGroupUpdate && TENVBootBackupImages() ? 3
                   : TENVBootInstallPatch(fSkipChecksum) != 0 ? 4
                   : !fSkipChecksum && TENVBootVerifyPatch()  ? 5
                                                              : 0;
        if (step == 4) {
            EXPECT_EQ(TENVBootRestoreImages(), 0);
        }
        TENVBootPartitionLock();
        return step;
    }

    Files installed_;
    Files newFiles_;
    std::map<std::string, std::string> lines_;
};

TEST_F(BootDevTest, InstallsTheNewImagesWithTheirChecksumLines)
{
    WritePackage({"zImage", "rd.bin", "vendor"});
    ASSERT_EQ(TENVBootPartitionUnlock(), 0);
    EXPECT_TRUE(BootMounted());
    EXPECT_EQ(ReadFile(kFlag)[0], '1');
    EXPECT_EQ(SemValue(), 0);
    ASSERT_EQ(TENVBootInitPatch(), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gPatchInfo[i].fneedupdate, 1) << gPatchInfo[i].pszFileName;
    }
    ASSERT_EQ(TENVBootBackupImages(), 0);
    ASSERT_EQ(TENVBootInstallPatch(0), 0);
    ASSERT_EQ(TENVBootVerifyPatch(), 0);
    EXPECT_EQ(TENVBootPartitionLock(), 0);

    EXPECT_FALSE(BootMounted());
    EXPECT_EQ(ReadFile(kFlag)[0], '0');
    EXPECT_EQ(SemValue(), 1);
    Files expected = newFiles_;
    expected["checksum.tenv"] = lines_["zImage"] + "\n" + lines_["rd.bin"] + "\n" + lines_["vendor"] + "\n";
    EXPECT_EQ(Differing(BootFiles(), expected), "");
    // The old files, list included, wait in the backup folder.
    for (const std::string& n : kBootNames) {
        EXPECT_TRUE(ReadFile("/volume1/tenvb@ckup/" + n) == installed_[n]) << n;
    }
}

TEST_F(BootDevTest, APackageWithoutAMandatoryImageChangesNothing)
{
    for (const char* missing : {"zImage", "rd.bin"}) {
        ResetAppliance();
        std::vector<std::string> names = {"zImage", "rd.bin", "vendor"};
        std::erase(names, missing);
        WritePackage(names);
        EXPECT_EQ(InstallRun(0), 2) << missing;
        EXPECT_NE(SyslogText().find(std::string("Lake of ") + missing + " for upgrade"), std::string::npos);
        EXPECT_EQ(Differing(BootFiles(), installed_), "") << missing;
        EXPECT_FALSE(PathExists("/volume1/tenvb@ckup")) << missing;
    }
}

TEST_F(BootDevTest, APackageWithoutVendorLeavesItAlone)
{
    WritePackage({"zImage", "rd.bin"});
    EXPECT_EQ(InstallRun(0), 0);
    EXPECT_EQ(gPatchInfo[2].fneedupdate, 0);
    Files boot = BootFiles();
    EXPECT_TRUE(boot["vendor"] == installed_["vendor"]) << "vendor";
    EXPECT_TRUE(boot["zImage"] == newFiles_["zImage"]) << "zImage";
    EXPECT_EQ(boot["checksum.tenv"], lines_["zImage"] + "\n" + lines_["rd.bin"] + "\n");
    EXPECT_FALSE(PathExists("/volume1/tenvb@ckup/vendor"));
}

TEST_F(BootDevTest, SkippingTheChecksumKeepsTheListOfTheBootPartition)
{
    WritePackage({"zImage", "rd.bin", "vendor"});
    EXPECT_EQ(InstallRun(1), 0);
    Files expected = newFiles_;
    expected["checksum.tenv"] = installed_["checksum.tenv"];
    EXPECT_EQ(Differing(BootFiles(), expected), "");
    EXPECT_FALSE(PathExists(TENV_BOOT_CKSUM_TMP));
}

// Each case breaks the package's checksum list or an image; the install or
// the verification fails and the step says which. A line counts for a file
// only when its name field is the file's: each new file needs exactly one.
TEST_F(BootDevTest, ABadChecksumListFailsTheInstallOrTheVerification)
{
    using Lines = std::map<std::string, std::string>;
    const auto list = [](const Lines& l, std::initializer_list<std::string> order) {
        std::string text;
        for (const std::string& n : order) {
            text += l.at(n) + "\n";
        }
        return text;
    };
    struct Case {
        const char* name;
        std::function<std::string(const Lines&)> edit;  // the package's list from its lines
        int failingStep;
        const char* message;
    } cases[] = {
        // Checked before any image is copied; the restore still runs.
        {"missing line",
         [&](const Lines& l) {
             return list(l, {"zImage", "vendor"});
         },
         4, "Fail to get checksum. [rd.bin: 0 lines in checksum.tenv]"},
        {"zImage's line joined to rd.bin's",
         [&](const Lines& l) {
             return l.at("zImage") + " " + list(l, {"rd.bin", "vendor"});
         },
         4, "Fail to get checksum. [rd.bin: 0 lines in checksum.tenv]"},
        {"rd.bin's line naming the package's own file",
         [&](const Lines& l) {
             std::string rd = l.at("rd.bin");
             rd.replace(rd.find(" rd.bin "), 8, " ../../volume1/upd@te/rd.bin ");
             return list(l, {"zImage", "vendor"}) + rd + "\n";
         },
         4, "Fail to get checksum. [rd.bin: 0 lines in checksum.tenv]"},
        {"two lines for rd.bin",
         [&](const Lines& l) {
             return list(l, {"zImage", "rd.bin", "vendor", "rd.bin"});
         },
         4, "Fail to get checksum. [rd.bin: 2 lines in checksum.tenv]"},
        {"a line for zImage.sig beside",
         [&](const Lines& l) {
             std::string sig = l.at("zImage");
             sig.replace(sig.find(" zImage "), 8, " zImage.sig ");
             return list(l, {"zImage"}) + sig + "\n" + list(l, {"rd.bin", "vendor"});
         },
         0, ""},
        {"a comment naming zImage",
         [&](const Lines& l) {
             return "# zImage zImage zImage\n" + list(l, {"zImage", "rd.bin", "vendor"});
         },
         0, ""},
        {"wrong CRC",
         [&](const Lines& l) {
             return "1" + list(l, {"zImage", "rd.bin", "vendor"});
         },
         5, "TENVBootVerifyPatch("},
        {"an intact list, rd.bin changed in two bytes",
         [&](const Lines& l) {
             std::string rd = ReadFile(kUpdateDir + "/rd.bin");
             rd[100] = char(rd[100] ^ 0x01);
             rd[200] = char(rd[200] ^ 0x80);
             EXPECT_TRUE(WriteFile(kUpdateDir + "/rd.bin", rd));
             return list(l, {"zImage", "rd.bin", "vendor"});
         },
         5, "TENVBootVerifyPatch("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        WritePackage({"zImage", "rd.bin", "vendor"}, [&] { return c.edit(lines_); });
        EXPECT_EQ(InstallRun(0), c.failingStep);
        EXPECT_NE(SyslogText().find(c.message), std::string::npos) << SyslogText();
        EXPECT_EQ(ReadFile(kFlag)[0], '0');
        EXPECT_EQ(SemValue(), 1);
        if (c.failingStep == 4) {
            EXPECT_EQ(Differing(BootFiles(), installed_), "");
        }
        if (c.failingStep == 0) {
            EXPECT_EQ(BootFiles()["checksum.tenv"], list(lines_, {"zImage", "rd.bin", "vendor"}));
        }
    }
}

TEST_F(BootDevTest, RestorePutsBackOnlyWhatThisRunSaved)
{
    // The boot partition had no vendor: the restore removes the new one.
    WritePackage({"zImage", "rd.bin", "vendor"});
    ASSERT_EQ(TENVBootPartitionUnlock(), 0);
    ASSERT_EQ(unlink(TENV_BOOT_MOUNT "/vendor"), 0);
    ASSERT_EQ(TENVBootInitPatch(), 0);
    ASSERT_EQ(TENVBootBackupImages(), 0);
    ASSERT_EQ(TENVBootInstallPatch(0), 0);
    EXPECT_EQ(TENVBootRestoreImages(), 0);
    TENVBootPartitionLock();
    Files expected = installed_;
    expected.erase("vendor");
    EXPECT_EQ(Differing(BootFiles(), expected), "");

    // A group update saves nothing: stale copies of an earlier run are not
    // put back, no mandatory image is removed, and the restore says it could
    // not put them back.
    ResetAppliance();
    WritePackage({"zImage", "rd.bin"});
    WriteFile("/volume1/tenvb@ckup/zImage", "stale zImage");
    WriteFile("/volume1/tenvb@ckup/checksum.tenv", "stale list");
    gbGroupUpdate = 1;
    ASSERT_EQ(TENVBootPartitionUnlock(), 0);
    ASSERT_EQ(TENVBootInitPatch(), 0);
    ASSERT_EQ(TENVBootInstallPatch(0), 0);
    EXPECT_EQ(TENVBootRestoreImages(), -1);
    TENVBootPartitionLock();
    Files boot = BootFiles();
    EXPECT_TRUE(boot["zImage"] == newFiles_["zImage"]) << "zImage";
    EXPECT_TRUE(boot["rd.bin"] == newFiles_["rd.bin"]) << "rd.bin";
    EXPECT_TRUE(boot["vendor"] == installed_["vendor"]) << "vendor";
    EXPECT_EQ(boot["checksum.tenv"], lines_["zImage"] + "\n" + lines_["rd.bin"] + "\n");

    // A backup clears such stale copies first.
    ResetAppliance();
    gbGroupUpdate = 0;
    WritePackage({"zImage", "rd.bin"});
    WriteFile("/volume1/tenvb@ckup/vendor", "stale vendor");
    ASSERT_EQ(TENVBootPartitionUnlock(), 0);
    ASSERT_EQ(TENVBootInitPatch(), 0);
    ASSERT_EQ(TENVBootBackupImages(), 0);
    TENVBootPartitionLock();
    EXPECT_FALSE(PathExists("/volume1/tenvb@ckup/vendor"));
}

// The backup folder and the record of an install in progress vouch for the
// files a restore writes back: they count only as root's alone. One a user
// made (on a volume or in an update folder others may write into), or a
// record of two links or no regular file, is neither resumed nor restored
// from nor removed: the backup fails (the run's 15) before anything on the
// boot partition is replaced. The last rows are the flash's record.
TEST_F(BootDevTest, BackupsAndRecordsNotRootsAloneAreRefused)
{
    const std::string backup = "/volume1/" TENV_BOOT_BACKUP_DIR;
    const std::string flashBackup = kUpdateDir + "/" UPDT_BACKUP_DIR;
    // A whole record of an install that saved nothing: a resume of it would
    // replace the files with no copy to restore from.
    const std::string record =
        qvx::image::RecordText("boot 1 0\nnone zImage\nnone rd.bin\nabsent vendor\nnone checksum.tenv\n");
    auto plant = [](const std::string& dir, uid_t dirOwner, const std::string& name, const std::string& text,
                    uid_t owner) {
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(chown(dir.c_str(), dirOwner, dirOwner), 0);
        const std::string path = dir + "/" + name;
        ASSERT_TRUE(WriteFile(path, text, 0600));
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    };
    const struct {
        const char* what;
        std::function<void()> plant;
        bool flash = false;
    } rows[] = {
        {"a backup folder of a user's", [&] { plant(backup, 1001, ".in-progress", record, 1001); }},
        {"a record of a user's", [&] { plant(backup, 0, ".in-progress", record, 1001); }},
        {"a record of two links",
         [&] {
             plant(backup, 0, ".in-progress", record, 0);
             ASSERT_EQ(link((backup + "/.in-progress").c_str(), "/volume1/again"), 0);
         }},
        {"a FIFO as the record",
         [&] {
             ASSERT_EQ(mkdir(backup.c_str(), 0700), 0);
             ASSERT_EQ(mkfifo((backup + "/.in-progress").c_str(), 0600), 0);
         }},
        {"a flash record of a user's", [&] { plant(flashBackup, 0, ".in-progress", "fis 1\n", 1001); }, true},
        {"a flash backup folder of a user's", [&] { plant(flashBackup, 1001, "mtd_zImage", "a user's", 1001); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ResetAppliance();
        WritePackage({"zImage", "rd.bin", "vendor"});
        row.plant();
        if (row.flash) {
            std::vector<FIS_DIR_ENTRY> fis;
            EXPECT_EQ(qvx::image::RecordRead(&fis), qvx::image::Record::kBad);
            EXPECT_TRUE(PathExists(flashBackup));
            continue;
        }
        ASSERT_EQ(TENVBootPartitionUnlock(), 0);
        ASSERT_EQ(TENVBootInitPatch(), 0);
        EXPECT_EQ(alarm(10), 0u);
        EXPECT_EQ(TENVBootBackupImages(), -1);
        alarm(0);
        TENVBootPartitionLock();
        EXPECT_EQ(Differing(BootFiles(), installed_), "");
        EXPECT_TRUE(PathExists(backup + "/.in-progress")) << "the record went";
    }
}

TEST_F(BootDevTest, TheGatheredListNeverFollowsALink)
{
    WriteFile("/etc/victim", "keep me");
    ASSERT_EQ(symlink("/etc/victim", TENV_BOOT_CKSUM_TMP), 0);
    WritePackage({"zImage", "rd.bin", "vendor"});
    EXPECT_EQ(InstallRun(0), 0);
    EXPECT_EQ(ReadFile("/etc/victim"), "keep me");
    EXPECT_EQ(BootFiles()["checksum.tenv"],
              lines_["zImage"] + "\n" + lines_["rd.bin"] + "\n" + lines_["vendor"] + "\n");
}

TEST_F(BootDevTest, BackupFromAnUpdateFolderOfAnOddName)
{
    // Each word of the update folder's name reaches a tool as part of one
    // path, if at all (no volume's mount point can carry such a name).
    const std::string odd = "/volume1/a b'c$(touch x)";
    strcpy(gszUpdateDir, odd.c_str());
    WritePackage({"zImage", "rd.bin"}, nullptr, odd);
    ASSERT_EQ(TENVBootPartitionUnlock(), 0);
    ASSERT_EQ(TENVBootInitPatch(), 0);
    ASSERT_EQ(TENVBootBackupImages(), 0);
    ASSERT_EQ(TENVBootInstallPatch(0), 0);
    EXPECT_EQ(TENVBootRestoreImages(), 0);
    TENVBootPartitionLock();
    EXPECT_TRUE(ReadFile("/volume1/tenvb@ckup/zImage") == installed_["zImage"]);
    EXPECT_EQ(Differing(BootFiles(), installed_), "");
    EXPECT_FALSE(PathExists(odd + "/x"));
    EXPECT_FALSE(PathExists("/x"));
}

// The lock gives back everything it took when the mount fails, also when the
// partition is already mounted (EBUSY: no vfat attempt, no message).
TEST_F(BootDevTest, AFailedMountGivesTheLockBack)
{
    struct Case {
        const char* name;
        const char* device;
        bool mountFirst;
        bool message;
    } cases[] = {
        {"already mounted", TENV_BOOT_DEVICE, true, false},
        {"neither ext2 nor vfat", "/dev/null", false, true},
    };
    for (const Case& c : cases) {
        ResetAppliance();
        if (c.mountFirst) {
            mkdir(TENV_BOOT_MOUNT, 0777);
            ASSERT_EQ(mount(TENV_BOOT_DEVICE, TENV_BOOT_MOUNT, "ext2", 0, nullptr), 0);
        }
        EXPECT_EQ(TENVBootLock(c.device, 1), -1) << c.name;
        EXPECT_EQ(ReadFile(kFlag)[0], '0') << c.name;
        EXPECT_EQ(SemValue(), 1) << c.name;
        EXPECT_EQ(SyslogText().find("failed to mount boot device") != std::string::npos, c.message) << c.name << "\n"
                                                                                                    << SyslogText();
        if (c.mountFirst) {
            umount(TENV_BOOT_MOUNT);
        }
    }
}

// The mount point is a fixed name in /tmp that any user may make first; the
// partition is mounted only on root's own folder, made afresh in place of
// what another put there, which stands aside whole, never entered or emptied.
TEST_F(BootDevTest, MountPointAnotherMadeIsMadeAfresh)
{
    const struct {
        const char* what;
        std::function<int()> plant;  // as the user
        mode_t type;                 // what stands aside
        const char* inside = nullptr;
    } cases[] = {
        {"the user's empty folder", [] { return mkdir(TENV_BOOT_MOUNT, 0777); }, S_IFDIR},
        {"the user's folder holding a file",
         [] { return mkdir(TENV_BOOT_MOUNT, 0777) == 0 && WriteFile(TENV_BOOT_MOUNT "/x", "mine") ? 0 : 1; }, S_IFDIR,
         "x"},
        {"the user's file", [] { return WriteFile(TENV_BOOT_MOUNT, "mine") ? 0 : 1; }, S_IFREG},
        {"a link to the user's folder",
         [] { return mkdir("/tmp/mine", 0777) == 0 ? symlink("/tmp/mine", TENV_BOOT_MOUNT) : 1; }, S_IFLNK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAppliance();
        ASSERT_EQ(AsUser(1001, c.plant), 0);
        ASSERT_EQ(TENVBootPartitionUnlock(), 0);
        struct stat st {};
        ASSERT_EQ(lstat(TENV_BOOT_MOUNT, &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_TRUE(BootMounted());
        EXPECT_EQ(TENVBootPartitionLock(), 0);
        ASSERT_EQ(lstat(TENV_BOOT_MOUNT, &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_FALSE(PathExists("/tmp/mine/zImage"));
        std::vector<std::string> aside;
        if (DIR* d = opendir("/tmp")) {
            while (dirent* e = readdir(d)) {
                if (std::string_view(e->d_name).starts_with("bootmnt.aside.")) {
                    aside.push_back(std::string("/tmp/") + e->d_name);
                }
            }
            closedir(d);
        }
        ASSERT_EQ(aside.size(), 1u);
        ASSERT_EQ(lstat(aside[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        EXPECT_EQ(st.st_uid, 1001u);
        if (c.inside != nullptr) {
            EXPECT_EQ(ReadFile(aside[0] + "/" + c.inside), "mine");
        }
    }
}

TEST_F(BootDevTest, TheLockWaitsForAnotherHolder)
{
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int id = -1;
        sembuf take = {0, -1, SEM_UNDO};
        if (!TENVBootSemGet(&id) || semop(id, &take, 1) != 0) {
            _exit(1);
        }
        (void)!write(pipefd[1], "x", 1);
        // Holds the lock until the test's process waits for it, as the
        // kernel counts it; "w" tells the test it did.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (semctl(id, 0, GETNCNT) < 1 && std::chrono::steady_clock::now() < until) {
            usleep(1000);
        }
        (void)!write(pipefd[1], semctl(id, 0, GETNCNT) >= 1 ? "w" : "-", 1);
        _exit(0);  // SEM_UNDO gives the lock back
    }
    close(pipefd[1]);
    char c;
    ASSERT_EQ(read(pipefd[0], &c, 1), 1);
    EXPECT_EQ(TENVBootPartitionUnlock(), 0);
    ASSERT_EQ(read(pipefd[0], &c, 1), 1);
    close(pipefd[0]);
    EXPECT_EQ(c, 'w') << "the lock was taken without waiting for its holder";
    EXPECT_EQ(TENVBootPartitionLock(), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(SemValue(), 1);
}

// A wait that fails goes on without the lock; giving back then raises no
// semaphore and leaves another installer's reference count alone.
TEST_F(BootDevTest, AFailedWaitGivesBackNothingItDidNotTake)
{
    EXPECT_EQ(InChild([] {
                  int id = -1;
                  if (!TENVBootSemGet(&id)) {
                      return 1;
                  }
                  // This process's undo count at its limit (SETVAL would clear
                  // it): one more -1 with SEM_UNDO fails with ERANGE.
                  sembuf take = {0, -32767, SEM_UNDO};
                  sembuf give = {0, 1, 0};
                  if (semctl(id, 0, SETVAL, 32767) != 0 || semop(id, &take, 1) != 0 || semop(id, &give, 1) != 0) {
                      return 2;
                  }
                  WriteFile(kFlag, "1\n");  // another installer's
                  if (TENVBootPartitionUnlock() != 0) {
                      return 3;
                  }
                  TENVBootPartitionLock();
                  EXPECT_EQ(semctl(id, 0, GETVAL), 1);
                  EXPECT_EQ(ReadFile(kFlag), "1\n");
                  EXPECT_NE(SyslogText().find("Wait fail"), std::string::npos);
                  return 0;
              }),
              0);
}

}  // namespace
