// Staging for the next boot on the bootdev appliance: the data volume is a
// tmpfs of a chosen size at "/volume2", the package lies on "/volume1", the
// system partition is the profile's ext4 "/dev/sda1"; real xz and tar.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "appliance.h"
#include "kdouble.h"
#include "package.h"
#include "updater/stage.h"
#include "updater/state.h"

namespace {

using qvxtest::ApplianceTest;

const std::string kUpdateDir = "/volume1/upd@te";
const std::string kVolume = "/volume2";
const std::vector<std::string> kSysNames = {"zImage", "rd.bin", "updater", "VERSION"};

uint64_t FreeKB(const std::string& path)
{
    struct statfs sfs;
    if (statfs(path.c_str(), &sfs) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(sfs.f_bavail) * sfs.f_bsize / 1024;
}

bool Mounted(const std::string& dir)
{
    return ApplianceTest::ReadFile("/proc/mounts").find(" " + dir + " ") != std::string::npos;
}

std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
                names.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class StageTest : public ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        ASSERT_EQ(chdir("/"), 0);
        mkdir(kVolume.c_str(), 0755);
        ASSERT_EQ(mount("qvx-volume2", kVolume.c_str(), "tmpfs", 0, "size=16m,mode=0755"), 0);
        strcpy(gszVolume, kVolume.c_str());
        ASSERT_EQ(qvx::updater::HoldDataVolume(), 0);
        strcpy(gszUpdateDir, kUpdateDir.c_str());
        gbGroupUpdate = 0;
        ver_ = {};
        ver_.extractsize = 3000;
        ver_.packageextractsize = 100;
        ver_.indexdbextractsize = 50;
    }
    void TearDown() override { chdir("/"); }

    // A release's package from the shared builder, with a small program as
    // its updater; rootTar_ is the tar inside its root archive.
    void WritePackage(bool withRootArchive = true, const std::function<void(qvxtest::PackageSpec&)>& tweak = nullptr)
    {
        qvxtest::PackageSpec spec = qvxtest::PackageFor("bootdev");
        spec.rootArchive = withRootArchive;
        ASSERT_TRUE(WriteFile("/tmp/updater-program", "the new updater"));
        spec.updaterProgram = "/tmp/updater-program";
        if (tweak) {
            tweak(spec);
        }
        ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, spec));
        packages_ = Names(kUpdateDir + "/packages");
        packageData_.clear();
        for (const std::string& name : packages_) {
            packageData_.push_back(ReadFile(kUpdateDir + "/packages/" + name));
        }
        indexdb_ = ReadFile(kUpdateDir + "/indexdb.tgz");
        if (withRootArchive) {
            archive_ = ReadFile(kUpdateDir + "/hda1.tgz");
            qvxtest::RunResult r = Run({"/usr/bin/xz", "-dc", kUpdateDir + "/hda1.tgz"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            rootTar_ = r.out;
        }
        ASSERT_EQ(chdir(kUpdateDir.c_str()), 0);
    }

    // The names of the files "/.tenv/patch" of the system partition holds,
    // each checked to be the package's file (a cut copy is only listed).
    static std::vector<std::string> SystemPatchFiles(const std::string& cut = "")
    {
        const char* dir = "/tmp/syscheck";
        mkdir(dir, 0755);
        if (mount("/dev/sda1", dir, "ext4", MS_RDONLY, nullptr) != 0) {
            ADD_FAILURE() << "cannot mount the system partition: " << strerror(errno);
            return {};
        }
        std::vector<std::string> names = Names(std::string(dir) + "/.tenv/patch");
        for (const std::string& n : names) {
            if (n != cut) {
                EXPECT_TRUE(ReadFile(std::string(dir) + "/.tenv/patch/" + n) == ReadFile(kUpdateDir + "/" + n)) << n;
            }
        }
        umount(dir);
        return names;
    }

    void ExpectStagingUndone(const std::string& what)
    {
        for (const char* n : {UPDT_STAGED_TAR, UPDT_STAGED_TGZ, UPDT_STAGED_PACKAGES}) {
            EXPECT_FALSE(PathExists(kVolume + "/" + n)) << what << ": " << n;
        }
        EXPECT_EQ(Names(kUpdateDir + "/packages"), packages_) << what;
        EXPECT_NE(SyslogText().find("Fail to move/extract hda1 and packages!!"), std::string::npos) << what;
    }

    UPDT_PATCH_VERSION ver_;
    std::string rootTar_;
    std::string archive_;
    std::vector<std::string> packages_;
    std::vector<std::string> packageData_;  // their contents, in the same order
    std::string indexdb_;
};

// Whether the root archive is decompressed or moved, and that everything
// else is staged either way.
TEST_F(StageTest, TheVolumeSpaceChoosesBetweenDecompressingAndMoving)
{
    struct Case {
        const char* name;
        int64_t shortKB;  // extractsize: the volume's free KB less headroom and the other sizes, plus this
        bool zeroSizes;
        int fDecompress;
        bool decompressed;
        const char* message;
        const char* updateDir = nullptr;  // the package in this folder instead
        bool sigchldIgnored = false;
    } cases[] = {
        {"exactly the room needed", 0, false, 0, true, "Decompress hda1.tgz to TenvUpgrade.tar"},
        {"one KB short", 1, false, 0, false, "KB > free space"},
        {"all sizes 0", 0, true, 0, false, "Bad parameters 0"},
        {"all sizes 0 with -x", 0, true, 1, true, "Decompress hda1.tgz to TenvUpgrade.tar"},
        {"-x with SIGCHLD ignored by the caller", 0, false, 1, true, "Decompress", nullptr, true},
        {"an update folder that needs quoting", 1, false, 0, false, "Move hda1.tgz", "/volume1/a b'$(touch x)"},
        {"decompressed from that folder", 0, true, 1, true, "Decompress", "/volume1/a b'$(touch x)"},
    };
    for (const Case& c : cases) {
        SetUp();
        WritePackage();
        const std::string dir = c.updateDir != nullptr ? c.updateDir : kUpdateDir;
        if (c.updateDir != nullptr) {
            ASSERT_EQ(rename(kUpdateDir.c_str(), c.updateDir), 0);
            strcpy(gszUpdateDir, c.updateDir);
            ASSERT_EQ(chdir(c.updateDir), 0);
        }
        const std::string vol = gszVolume;
        if (c.zeroSizes) {
            ver_ = {};
        } else {
            ver_.extractsize = static_cast<int64_t>(FreeKB(vol)) - UPDT_STAGE_HEADROOM_KB - ver_.packageextractsize -
                               ver_.indexdbextractsize + c.shortKB;
        }
        struct sigaction ign = {}, saved = {};
        ign.sa_handler = SIG_IGN;
        if (c.sigchldIgnored) {
            sigaction(SIGCHLD, &ign, &saved);
        }
        EXPECT_EQ(UPDTStagePatch(&ver_, c.fDecompress), 0) << c.name;
        if (c.sigchldIgnored) {
            sigaction(SIGCHLD, &saved, nullptr);
        }
        if (c.decompressed) {
            EXPECT_TRUE(ReadFile(vol + "/" UPDT_STAGED_TAR) == rootTar_) << c.name;
            EXPECT_FALSE(PathExists(vol + "/" UPDT_STAGED_TGZ)) << c.name;
            EXPECT_TRUE(PathExists(dir + "/hda1.tgz")) << c.name;
        } else {
            EXPECT_TRUE(ReadFile(vol + "/" UPDT_STAGED_TGZ) == archive_) << c.name;
            EXPECT_FALSE(PathExists(vol + "/" UPDT_STAGED_TAR)) << c.name;
            EXPECT_FALSE(PathExists(dir + "/hda1.tgz")) << c.name;
        }
        EXPECT_NE(SyslogText().find(c.message), std::string::npos) << c.name << "\n" << SyslogText();
        EXPECT_EQ(Names(vol + "/" UPDT_STAGED_PACKAGES), packages_) << c.name;
        EXPECT_TRUE(ReadFile(vol + "/" UPDT_STAGED_INDEXDB) == indexdb_) << c.name;
        EXPECT_EQ(ReadFile("/tmp/update.progress"), "C:70:      ") << c.name;
        EXPECT_FALSE(PathExists(dir + "/x")) << c.name;
        EXPECT_FALSE(PathExists("/x")) << c.name;
    }
}

// Forms an earlier staging left are replaced by the new ones, the other form
// of the archive removed; also where the kernel cannot swap two folders.
TEST_F(StageTest, StaleStagedFormsAreReplaced)
{
    for (bool swaps : {true, false}) {
        SCOPED_TRACE(swaps ? "the kernel swaps two names" : "the kernel cannot swap two names");
        SetUp();
        WritePackage();
        WriteFile(kVolume + "/" UPDT_STAGED_TGZ, "stale archive");
        WriteFile(kVolume + "/" UPDT_STAGED_PACKAGES "/old.tpk", "stale package");
        WriteFile(kVolume + "/" UPDT_STAGED_INDEXDB, "stale index");
        // What an earlier build's staging killed while it decompressed left.
        WriteFile(kVolume + "/@" UPDT_STAGED_TAR ".Ab12Cd", "part of a tar");
        if (!swaps) {
            qvxtest::KDouble::SetRules(
                {"fail call=rename req=exchange errno=EINVAL", "fail call=rename req=noreplace errno=EINVAL"});
        }
        EXPECT_EQ(UPDTStagePatch(&ver_, 1), 0);
        EXPECT_EQ(qvxtest::KDouble::Records("rename", "exchange").empty(), swaps);
        qvxtest::KDouble::SetRules({});
        EXPECT_TRUE(ReadFile(kVolume + "/" UPDT_STAGED_TAR) == rootTar_);
        EXPECT_FALSE(PathExists(kVolume + "/" UPDT_STAGED_TGZ));
        EXPECT_EQ(Names(kVolume + "/" UPDT_STAGED_PACKAGES), packages_);
        EXPECT_TRUE(ReadFile(kVolume + "/" UPDT_STAGED_INDEXDB) == indexdb_);
        EXPECT_EQ(Names(kVolume),
                  (std::vector<std::string>{UPDT_STAGED_TAR, UPDT_STAGED_INDEXDB, UPDT_STAGED_PACKAGES}));
        EXPECT_FALSE(PathExists(kUpdateDir + "/packages"));
    }
}

TEST_F(StageTest, WithoutRootArchiveTheRestIsStillStaged)
{
    WritePackage(false);
    EXPECT_EQ(UPDTStagePatch(&ver_, 0), 0);
    EXPECT_FALSE(PathExists(kVolume + "/" UPDT_STAGED_TAR));
    EXPECT_FALSE(PathExists(kVolume + "/" UPDT_STAGED_TGZ));
    EXPECT_EQ(Names(kVolume + "/" UPDT_STAGED_PACKAGES), packages_);
    EXPECT_TRUE(PathExists(kVolume + "/" UPDT_STAGED_INDEXDB));
    EXPECT_EQ(SystemPatchFiles(), (std::vector<std::string>{"VERSION", "rd.bin", "updater", "zImage"}));
    EXPECT_EQ(ReadFile("/tmp/update.progress"), "C:70:      ");
}

TEST_F(StageTest, GroupInstallToolsComeOnlyFromADecompressedArchive)
{
    for (int fDecompress : {1, 0}) {
        SetUp();
        WritePackage();
        WriteFile("/tmp/lock.grinst", "");
        ver_ = {};  // moved without -x
        EXPECT_EQ(UPDTStagePatch(&ver_, fDecompress), 0);
        for (const char* tool : {"/sbin/lvm", "/usr/tenv/bin/spacetool", "/lib/modules/dm-mod.ko"}) {
            EXPECT_EQ(PathExists(kVolume + tool), fDecompress == 1) << tool << " -x " << fDecompress;
        }
        EXPECT_FALSE(PathExists(kVolume + "/bin/busybox"));
    }
}

// The package's packages as its unpacking left them: a folder others may
// write, a file of a local user's, a file others may write and a hard link to
// it. Out of the update folder, which is root's alone, they would be theirs
// to change before the next boot installs them: whether the staging links
// them (the package on the volume) or copies them (on another file system),
// every staged entry is root's and writable by no one else, with the
// package's bytes, whatever the umask.
TEST_F(StageTest, StagedPackagesAreRootsAloneWhateverThePackageLeft)
{
    for (const std::string& updateDir : {kUpdateDir, kVolume + "/upd@te"}) {
        SCOPED_TRACE(updateDir);
        SetUp();
        WritePackage();
        if (updateDir != kUpdateDir) {
            ASSERT_EQ(Run({"/bin/cp", "-a", kUpdateDir, updateDir}).exitCode, 0);
            strcpy(gszUpdateDir, updateDir.c_str());
            ASSERT_EQ(chdir(updateDir.c_str()), 0);
        }
        const std::string packages = updateDir + "/packages";
        ASSERT_TRUE(WriteFile(packages + "/open/user.tpk", "a user's package"));
        ASSERT_EQ(chmod((packages + "/open").c_str(), 0777), 0);
        ASSERT_EQ(chown((packages + "/open/user.tpk").c_str(), 1000, 1000), 0);
        ASSERT_TRUE(WriteFile(packages + "/shared.tpk", "a package all may write"));
        ASSERT_EQ(chmod((packages + "/shared.tpk").c_str(), 0666), 0);
        ASSERT_EQ(link((packages + "/shared.tpk").c_str(), (packages + "/again.tpk").c_str()), 0);

        // Whatever umask the management software starts the updater with.
        const mode_t umaskWas = umask(0);
        EXPECT_EQ(UPDTStagePatch(&ver_, 0), 0);
        umask(umaskWas);
        const std::string staged = kVolume + "/" UPDT_STAGED_PACKAGES;
        EXPECT_EQ(ReadFile(staged + "/open/user.tpk"), "a user's package");
        EXPECT_EQ(ReadFile(staged + "/again.tpk"), "a package all may write");
        qvxtest::RunResult found = Run({"/usr/bin/find", staged, "(", "!", "-user", "root", "-o", "!", "-type", "l",
                                        "-perm", "/022", ")", "-printf", "%p %u %m\n"});
        EXPECT_EQ(found.out, "") << "others may change these staged entries";
    }
}

// Every staged name is a valid share name, and the volume's root holds the
// shares: a name that holds a share, or anything else no staging made, fails
// the staging with everything on the volume left as it was.
TEST_F(StageTest, StagedNamesHeldByOthersFailTheStagingAndStay)
{
    const struct {
        const char* what;
        const char* name;
        bool share;  // a share of that name, with a file; else a link there
        mode_t mode = 0777;
    } cases[] = {
        {"a share named as the tar", UPDT_STAGED_TAR, true},
        {"a share named as the archive", UPDT_STAGED_TGZ, true},
        {"a share named as the packages", UPDT_STAGED_PACKAGES, true},
        {"a share named as the packages, its folder root's alone", UPDT_STAGED_PACKAGES, true, 0755},
        {"a share named as the index database", UPDT_STAGED_INDEXDB, true},
        {"a link at the index database's name", UPDT_STAGED_INDEXDB, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        WritePackage();
        const std::string at = kVolume + "/" + c.name;
        if (c.share) {
            ASSERT_TRUE(WriteFile(at + "/data", "the share's own file"));
            ASSERT_EQ(chmod(at.c_str(), c.mode), 0);
            // The accounts the share database is built with.
            ASSERT_TRUE(WriteFile("/etc/shadow", "root:*:19000:0:99999:7:::\n", 0600));
            for (const char* file : {"/etc/tenvuser.conf", "/etc/tenvappprivilege.conf", "/etc/group_desc"}) {
                ASSERT_TRUE(WriteFile(file, ""));
            }
            ASSERT_TRUE(WriteFile("/usr/tenv/etc/smb.conf", ReadFile("/usr/tenv/etc/smb.conf") + "[" + c.name +
                                                                "]\n\tpath=" + at + "\n\twriteable=yes\n"));
        } else {
            ASSERT_TRUE(WriteFile("/volume2/elsewhere", "the share's own file"));
            ASSERT_EQ(symlink("/volume2/elsewhere", at.c_str()), 0);
        }
        EXPECT_EQ(UPDTStagePatch(&ver_, 1), UPDT_ERR_STAGE);
        EXPECT_EQ(ReadFile(c.share ? at + "/data" : at), "the share's own file");
        for (const char* n : {UPDT_STAGED_TAR, UPDT_STAGED_TGZ, UPDT_STAGED_PACKAGES, UPDT_STAGED_INDEXDB}) {
            EXPECT_EQ(PathExists(kVolume + "/" + n), strcmp(n, c.name) == 0) << n;
        }
        EXPECT_TRUE(PathExists(kUpdateDir + "/hda1.tgz"));
        EXPECT_NE(SyslogText().find("Fail to move/extract hda1 and packages!!"), std::string::npos);
    }
}

// The volume is a value of the caller's: a folder a user may change (a share
// on the volume) takes nothing the next boot would trust and run.
TEST_F(StageTest, AVolumeAUserCanChangeIsRefused)
{
    WritePackage();
    const std::string share = kVolume + "/public";
    ASSERT_EQ(mkdir(share.c_str(), 0777), 0);
    ASSERT_EQ(chown(share.c_str(), 1000, 1000), 0);
    strcpy(gszVolume, share.c_str());
    EXPECT_EQ(qvx::updater::HoldDataVolume(), -1);
    WriteFile("/tmp/lock.grinst", "");
    EXPECT_EQ(UPDTStagePatch(&ver_, 1), UPDT_ERR_STAGE);
    EXPECT_EQ(Names(share), std::vector<std::string>{});
    ExpectStagingUndone("a user's folder as the volume");
}

// A root archive that cannot be placed undoes the staging: code 26, nothing
// left on the volume, packages not moved.
TEST_F(StageTest, AFailedDecompressionUndoesTheStaging)
{
    // xz stops with an error on a cut archive, after writing part of the tar.
    WritePackage();
    WriteFile(kUpdateDir + "/hda1.tgz", archive_.substr(0, archive_.size() / 2));
    EXPECT_EQ(UPDTStagePatch(&ver_, 1), UPDT_ERR_STAGE);
    ExpectStagingUndone("cut archive");

    // The group-install tools are not in the archive.
    SetUp();
    WritePackage(true, [](qvxtest::PackageSpec& spec) {
        spec.rootFiles.erase("sbin/lvm");
        spec.rootFiles.erase("usr/tenv/bin/spacetool");
    });
    WriteFile("/tmp/lock.grinst", "");
    EXPECT_EQ(UPDTStagePatch(&ver_, 1), UPDT_ERR_STAGE);
    ExpectStagingUndone("no group-install tools");
}

// A staging cut off as the decompression begins (its process killed, as at
// a power cut) leaves nothing at a staged name: the tar is made under a name
// of its own and takes its name only once it is whole. The next staging
// clears what the cut one left and stages afresh.
TEST_F(StageTest, AStagingCutOffWhileDecompressingLeavesNoStagedForm)
{
    WritePackage();
    qvxtest::KDouble::SetRules({"kill call=open path=" + kVolume + "/@TenvUpgrade.tar.*"});
    EXPECT_EQ(InChild([&] { return UPDTStagePatch(&ver_, 1); }), 128 + SIGKILL);
    qvxtest::KDouble::SetRules({});
    for (const char* n : {UPDT_STAGED_TAR, UPDT_STAGED_TGZ, UPDT_STAGED_PACKAGES}) {
        EXPECT_FALSE(PathExists(kVolume + "/" + n)) << n;
    }
    EXPECT_EQ(Names(kUpdateDir + "/packages"), packages_);
    EXPECT_NE(Names(kVolume), std::vector<std::string>{}) << "the cut staging left nothing to clear";

    EXPECT_EQ(UPDTStagePatch(&ver_, 1), 0);
    EXPECT_TRUE(ReadFile(kVolume + "/" UPDT_STAGED_TAR) == rootTar_);
    EXPECT_EQ(Names(kVolume), (std::vector<std::string>{UPDT_STAGED_TAR, UPDT_STAGED_INDEXDB, UPDT_STAGED_PACKAGES}));
}

// An update folder on the volume itself: each form is staged by a rename. A
// release's tar may give the files group-write; a staging cut off right after
// a rename must not leave a form the next staging refuses as no staging's,
// which would fail every later update.
TEST_F(StageTest, AStagingCutOffRightAfterARenameDoesNotBlockTheNext)
{
    const std::string dir = kVolume + "/upd@te";
    for (const char* staged : {UPDT_STAGED_TGZ, UPDT_STAGED_PACKAGES, UPDT_STAGED_INDEXDB}) {
        SCOPED_TRACE(staged);
        SetUp();
        strcpy(gszUpdateDir, dir.c_str());
        auto write = [&] {
            ASSERT_TRUE(qvxtest::BuildPackage(dir, qvxtest::PackageFor("bootdev")));
            for (const char* n : {"hda1.tgz", "indexdb.tgz"}) {
                ASSERT_EQ(chmod((dir + "/" + n).c_str(), 0664), 0);
            }
            ASSERT_EQ(chmod((dir + "/packages").c_str(), 0775), 0);
            ASSERT_EQ(chdir(dir.c_str()), 0);
        };
        write();
        ver_ = {};  // the archive is moved, not decompressed
        qvxtest::KDouble::SetRules({"kill call=rename path=" + kVolume + "/" + staged});
        EXPECT_EQ(InChild([&] { return UPDTStagePatch(&ver_, 0); }), 128 + SIGKILL);
        qvxtest::KDouble::SetRules({});
        ASSERT_TRUE(PathExists(kVolume + "/" + staged));

        write();
        EXPECT_EQ(UPDTStagePatch(&ver_, 0), 0);
        for (const char* n : {UPDT_STAGED_TGZ, UPDT_STAGED_PACKAGES, UPDT_STAGED_INDEXDB}) {
            struct stat st {};
            ASSERT_EQ(lstat((kVolume + "/" + n).c_str(), &st), 0) << n;
            EXPECT_TRUE(st.st_uid == 0 && (st.st_mode & 022) == 0) << n << " mode " << std::oct << st.st_mode;
        }
    }
}

// A staging killed right after any rename it makes (as at a power cut)
// never leaves the new root archive, which brings the installed build,
// beside missing or earlier packages; it leaves the next staging of the same
// package folder every form whole, and nothing of its work behind; a next
// staging that fails takes the archive and the packages away, and one of a
// package without packages finds the earlier packages where a cut left them
// aside. The old forms an earlier staging left are there where a row says so,
// and a row may have a kernel that cannot swap two names.
TEST_F(StageTest, AStagingKilledAtEachRenameIsPutRightByTheNext)
{
    const struct {
        const char* what;
        std::string kill;
        bool moved = false;  // the archive moved, else decompressed
        bool old = false;    // forms an earlier staging left
        bool noSwap = false;
        bool thenFailing = false;  // also followed by a staging that fails
        bool thenBare = false;     // also followed by a package without packages
    } rows[] = {
        {"the tar takes its name", "kill call=rename path=" + kVolume + "/" UPDT_STAGED_TAR, false, false, false, true},
        {"the moved archive takes its name", "kill call=rename path=" + kVolume + "/" UPDT_STAGED_TGZ, true},
        {"the first packages take their name",
         "kill call=rename req=noreplace path=" + kVolume + "/" UPDT_STAGED_PACKAGES},
        {"the packages swapped with the old",
         "kill call=rename req=exchange path=" + kVolume + "/" UPDT_STAGED_PACKAGES, false, true, false, true},
        {"the tar takes its name beside the old, no swap", "kill call=rename path=" + kVolume + "/" UPDT_STAGED_TAR,
         false, true, true},
        {"the old packages moved aside", "kill call=rename path=" + kVolume + "/@TenvUpgradePackages.*.old", false,
         true, true, true, true},
        {"the packages in place of the old moved aside",
         "kill call=rename req=rename path=" + kVolume + "/" UPDT_STAGED_PACKAGES, false, true, true},
        {"the package's packages on their way out", "kill call=rename path=" + kUpdateDir + "/@TenvUpgradePackages.*"},
        {"the index database takes its name", "kill call=rename path=" + kVolume + "/" UPDT_STAGED_INDEXDB, false,
         false, false, true},
    };
    enum Then { kGood, kFailing, kBare };
    for (const auto& row : rows) {
        for (Then then : {kGood, kFailing, kBare}) {
            if ((then == kFailing && !row.thenFailing) || (then == kBare && !row.thenBare)) {
                continue;
            }
            SCOPED_TRACE(std::string(row.what) + (then == kFailing ? ", then a failing staging"
                                                  : then == kBare  ? ", then one without packages"
                                                                   : ", then a good one"));
            SetUp();
            WritePackage();
            if (row.old) {
                WriteFile(kVolume + "/" UPDT_STAGED_TGZ, "stale archive");
                WriteFile(kVolume + "/" UPDT_STAGED_PACKAGES "/old.tpk", "stale package");
            }
            if (row.moved) {
                ver_ = {};
            }
            // An older kernel knows neither way of renameat2.
            std::vector<std::string> oldKernel;
            if (row.noSwap) {
                oldKernel = {"fail call=rename req=exchange errno=EINVAL",
                             "fail call=rename req=noreplace errno=EINVAL"};
            }
            std::vector<std::string> rules = oldKernel;
            rules.insert(rules.begin(), row.kill);
            qvxtest::KDouble::SetRules(rules);
            ASSERT_EQ(InChild([&] { return UPDTStagePatch(&ver_, 0); }), 128 + SIGKILL);
            qvxtest::KDouble::SetRules(oldKernel);
            const bool newArchive = ReadFile(kVolume + "/" UPDT_STAGED_TAR) == rootTar_ ||
                                    ReadFile(kVolume + "/" UPDT_STAGED_TGZ) == archive_;
            if (newArchive) {
                EXPECT_EQ(Names(kVolume + "/" UPDT_STAGED_PACKAGES), packages_)
                    << "the new archive stands beside missing or earlier packages";
            }

            if (then == kBare) {
                qvxtest::RunResult rm = Run({"/bin/rm", "-rf", kUpdateDir + "/packages"});
                ASSERT_EQ(rm.exitCode, 0) << rm.err;
                EXPECT_EQ(UPDTStagePatch(&ver_, 0), 0);
                EXPECT_EQ(ReadFile(kVolume + "/" UPDT_STAGED_PACKAGES "/old.tpk"), "stale package");
                EXPECT_EQ(Names(kVolume + "/" UPDT_STAGED_PACKAGES), std::vector<std::string>{"old.tpk"});
                continue;
            }
            if (then == kFailing) {
                ASSERT_TRUE(WriteFile(kUpdateDir + "/hda1.tgz", "not an xz archive"));
                EXPECT_EQ(UPDTStagePatch(&ver_, 1), UPDT_ERR_STAGE);
                for (const char* n : {UPDT_STAGED_TAR, UPDT_STAGED_TGZ, UPDT_STAGED_PACKAGES}) {
                    EXPECT_FALSE(PathExists(kVolume + "/" + n)) << n;
                }
                continue;
            }
            EXPECT_EQ(UPDTStagePatch(&ver_, 0), 0);
            const char* form = row.moved ? UPDT_STAGED_TGZ : UPDT_STAGED_TAR;
            EXPECT_TRUE(ReadFile(kVolume + "/" + form) == (row.moved ? archive_ : rootTar_)) << form;
            EXPECT_EQ(Names(kVolume + "/" UPDT_STAGED_PACKAGES), packages_);
            for (size_t i = 0; i < packages_.size(); ++i) {
                EXPECT_TRUE(ReadFile(kVolume + "/" UPDT_STAGED_PACKAGES "/" + packages_[i]) == packageData_[i])
                    << packages_[i];
            }
            EXPECT_TRUE(ReadFile(kVolume + "/" UPDT_STAGED_INDEXDB) == indexdb_);
            EXPECT_EQ(Names(kVolume), (std::vector<std::string>{form, UPDT_STAGED_INDEXDB, UPDT_STAGED_PACKAGES}));
            for (const std::string& name : Names(kUpdateDir)) {
                EXPECT_TRUE(name != "packages" && name[0] != '@') << name << " left in the update folder";
            }
        }
    }
}

// A volume that fills up while the new forms are made (the root archive
// first, then the packages): the index database an earlier staging left
// stays whole where no new one could be made whole (it is best effort), the
// root archive that cannot be made fails the staging (the package keeps its
// packages), and no part of a new form is left anywhere.
TEST_F(StageTest, AFullVolumeKeepsTheOldFormsWhole)
{
    const struct {
        const char* what;
        bool tar;  // room for the tar beside the packages, else for the packages alone
        int result;
    } rows[] = {
        {"room for the packages and the tar, not the index", true, 0},
        {"no room for the tar", false, UPDT_ERR_STAGE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SetUp();
        WritePackage();
        WriteFile(kVolume + "/" UPDT_STAGED_PACKAGES "/old.tpk", "old package");
        WriteFile(kVolume + "/" UPDT_STAGED_INDEXDB, "old index");
        int64_t packagesKB = 0;
        for (const std::string& data : packageData_) {
            packagesKB += int64_t((data.size() + 4095) / 4096 * 4);
        }
        ASSERT_GT(indexdb_.size(), 16u << 10) << "the index would fit the slack";
        const int64_t fill =
            int64_t(FreeKB(kVolume)) - packagesKB - (row.tar ? int64_t(rootTar_.size() / 1024) : 0) - 16;
        ASSERT_GT(fill, 0);
        ASSERT_TRUE(WriteFile(kVolume + "/filler", std::string(size_t(fill) * 1024, 'f')));
        EXPECT_EQ(UPDTStagePatch(&ver_, 1), row.result);
        std::vector<std::string> names = {UPDT_STAGED_INDEXDB, "filler"};
        if (row.result == 0) {
            EXPECT_TRUE(ReadFile(kVolume + "/" UPDT_STAGED_TAR) == rootTar_);
            EXPECT_EQ(Names(kVolume + "/" UPDT_STAGED_PACKAGES), packages_);
            names = {UPDT_STAGED_TAR, UPDT_STAGED_INDEXDB, UPDT_STAGED_PACKAGES, "filler"};
            EXPECT_FALSE(PathExists(kUpdateDir + "/packages"));
        } else {
            EXPECT_EQ(Names(kUpdateDir + "/packages"), packages_);
        }
        EXPECT_EQ(ReadFile(kVolume + "/" UPDT_STAGED_INDEXDB), "old index");
        EXPECT_EQ(Names(kVolume), names);
        EXPECT_TRUE(ReadFile(kUpdateDir + "/indexdb.tgz") == indexdb_);
    }
}

// The system images land in "/.tenv/patch" of the system partition, which is
// unmounted again; the copy goes on after the space count complains.
TEST_F(StageTest, TheSystemImagesGoToTheSystemPartition)
{
    struct Case {
        const char* name;
        size_t bigRamdisk;  // bytes of rd.bin, 0 for the small one
        bool withoutUpdater;
        std::vector<std::string> copied;
        std::vector<std::string> messages;
    } cases[] = {
        {"all four",
         0,
         false,
         {"VERSION", "rd.bin", "updater", "zImage"},
         {"successfully backup image for System Migration in path (/tmpRoot/.tenv/patch)."}},
        {"no updater in the package",
         0,
         true,
         {"rd.bin", "zImage"},
         {"can't stat file updater", "file(updater), to path(/tmpRoot/.tenv/patch)",
          "fail to back up image to /tmpRoot/.tenv/patch"}},
        {"a ramdisk bigger than the partition",
         136 << 20,
         false,
         {"rd.bin", "zImage"},
         {"not enough space.", "file(rd.bin)"}},
    };
    for (const Case& c : cases) {
        SetUp();
        WritePackage(false);
        if (c.withoutUpdater) {
            ASSERT_EQ(unlink("updater"), 0);
        }
        if (c.bigRamdisk != 0) {
            ASSERT_TRUE(WriteFile(kUpdateDir + "/rd.bin", std::string(c.bigRamdisk, 'r')));
        }
        EXPECT_EQ(UPDTStagePatch(&ver_, 0), 0) << c.name;
        EXPECT_FALSE(Mounted("/tmpRoot")) << c.name;
        EXPECT_EQ(SystemPatchFiles(c.bigRamdisk != 0 ? "rd.bin" : ""), c.copied) << c.name;
        std::string log = SyslogText();
        for (const std::string& m : c.messages) {
            EXPECT_NE(log.find(m), std::string::npos) << c.name << ": " << m << "\n" << log;
        }
    }
}

TEST_F(StageTest, SystemPatchFileNames)
{
    char buf[1024];
    int count = 0;
    memset(buf, 'x', sizeof(buf));
    ASSERT_EQ(TENVSystemPatchFileGet(buf, sizeof(buf), &count), 0);
    EXPECT_EQ(count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::string(buf + i * UPDT_SYS_PATCH_NAME_LEN), kSysNames[i]);
    }
    EXPECT_EQ(buf[256], 'x');

    // Cut to a short buffer.
    char small[70];
    memset(small, 'x', sizeof(small));
    ASSERT_EQ(TENVSystemPatchFileGet(small, 66, &count), 0);
    EXPECT_STREQ(small, "zImage");
    EXPECT_EQ(std::string(small + 64, 2), "rd");
    EXPECT_EQ(small[66], 'x');

    EXPECT_EQ(TENVSystemPatchFileGet(nullptr, 10, &count), -1);
    EXPECT_EQ(TENVSystemPatchFileGet(buf, 0, &count), -1);
    EXPECT_EQ(TENVSystemPatchFileGet(buf, 10, nullptr), -1);
    EXPECT_NE(SyslogText().find("system_patch_file_get.cpp"), std::string::npos);
}

}  // namespace
