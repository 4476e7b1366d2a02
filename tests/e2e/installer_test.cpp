// The installer environment: the disk check against the system partition of
// the disk, and an update that checks the disk's system and never migrates.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e.h"
#include "kdouble.h"

namespace e2e {
namespace {

using qvxtest::RunResult;

class InstallerTest : public E2ETest {
protected:
    void SetUp() override
    {
        E2ETest::SetUp();
        if (!Installer()) {
            GTEST_SKIP() << "installer environment only";
        }
    }

    // The files of a system of the appliance's model and build.
    static std::map<std::string, std::string> System(int build)
    {
        qvxtest::ApplianceVersion v = qvxtest::InstalledVersion(Profile());
        return {
            {"etc.defaults/tenvinfo.conf", "unique=\"" + v.unique + "\"\n"},
            {"etc.defaults/VERSION", "majorversion=\"" + std::to_string(v.major) + "\"\nminorversion=\"" +
                                         std::to_string(v.minor) + "\"\nbuildphase=\"" + std::to_string(v.buildPhase) +
                                         "\"\nbuildnumber=\"" + std::to_string(build) + "\"\n"},
        };
    }

    static bool RootMounted() { return ReadFile("/proc/mounts").find(" /tmpRoot ") != std::string::npos; }
};

TEST_F(InstallerTest, DiskCheckComparesThePackageWithTheDisksSystem)
{
    const int installed = qvxtest::InstalledVersion(Profile()).buildNumber;
    const struct {
        const char* what;
        bool disk;    // a system partition exists
        bool system;  // it holds a system
        int packageBuild;
        bool packageVersion;  // the package has its "VERSION"
        int exit;
    } cases[] = {
        {"same build", true, true, installed, true, 0},
        {"newer package", true, true, installed + 1, true, 0},
        {"older package", true, true, installed - 1, true, 10},
        {"disk without a system", true, false, installed - 1, true, 0},
        {"package without VERSION", true, true, installed, false, 7},
        {"no system partition", false, false, installed, true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        if (c.disk) {
            PutSystemPartition(c.system ? System(installed) : std::map<std::string, std::string>{});
        } else {
            ASSERT_EQ(unlink("/dev/sda1"), 0);  // the profile's system partition gone
        }
        qvxtest::PackageSpec spec = Package();
        spec.buildNumber = c.packageBuild;
        ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, spec));
        if (!c.packageVersion) {
            ASSERT_EQ(unlink((std::string(kUpdateDir) + "/VERSION").c_str()), 0);
        }
        RunResult r = Updater({"-d", kUpdateDir});
        EXPECT_EQ(r.exitCode, c.exit) << SyslogText();
        EXPECT_FALSE(RootMounted());
        if (!c.disk) {
            EXPECT_NE(SyslogText().find("fail to mount root partition at /tmpRoot"), std::string::npos);
        }
    }
}

TEST_F(InstallerTest, UpdateChecksTheDiskAndNeverMigrates)
{
    PutSystemPartition(System(qvxtest::InstalledVersion(Profile()).buildNumber));
    qvxtest::PackageSpec spec = Package();
    RunResult r = Update(spec);
    ASSERT_EQ(r.exitCode, 0) << r.err << SyslogText();
    EXPECT_EQ(Progress(), "R:0");
    ExpectImagesInstalled(spec);
    std::string log = SyslogText();
    EXPECT_NE(log.find(kCongratulation), std::string::npos);
    EXPECT_EQ(log.find("Original version number"), std::string::npos) << "migrated in the installer";
    EXPECT_FALSE(RootMounted());
    // The system images for a later migration lie on the system partition.
    EXPECT_EQ(SystemPartitionFile(".tenv/patch/VERSION"), ReadFile(std::string(kUpdateDir) + "/VERSION"));
    EXPECT_EQ(SystemPartitionFile(".tenv/patch/updater"), ReadFile(QVX_UPDATER_PATH));
}

// The system images go into ".tenv/patch" of the system partition alone,
// reached from the mounted root without a link: what stands at ".tenv" that
// is no folder goes as itself, a folder not root's alone is not written into
// (the step is skipped), and what stands at "patch" goes as itself. A share's
// folder that a link led to keeps its user's file, and gets none of root's.
TEST_F(InstallerTest, SystemImagesGoOnlyOntoTheSystemPartition)
{
    const char* const kImages[] = {"zImage", "rd.bin", "updater", "VERSION"};
    const struct {
        const char* what;
        const char* change;  // a shell line run in the system partition's root
        bool copied;         // the four images land in ".tenv/patch"
    } rows[] = {
        {"a relative link at .tenv", "rm -rf .tenv && ln -s ../volume1/Public .tenv", true},
        {"an absolute link at .tenv", "rm -rf .tenv && ln -s /volume1/Public .tenv", true},
        {"a file at .tenv", "rm -rf .tenv && echo x >.tenv", true},
        {"a user's .tenv whose patch links into the share",
         "rm -rf .tenv && mkdir .tenv && ln -s /volume1/Public/patch .tenv/patch && chown -h -R 1001:1001 .tenv",
         false},
        {"a FIFO at .tenv/patch", "rm -rf .tenv/patch && mkfifo .tenv/patch", true},
        {"nothing odd", "true", true},
    };
    const std::string mnt = "/tmp/e2e-sda1-rw";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Fresh();
        PutSystemPartition(System(qvxtest::InstalledVersion(Profile()).buildNumber));
        ASSERT_EQ(Run({"/bin/mkdir", "-p", mnt}).exitCode, 0);
        ASSERT_EQ(Run({"/bin/mount", "/dev/sda1", mnt}).exitCode, 0);
        EXPECT_EQ(Run({"/bin/sh", "-c", std::string("cd ") + mnt + " && " + row.change}).exitCode, 0);
        ASSERT_EQ(Run({"/bin/umount", mnt}).exitCode, 0);
        ASSERT_EQ(Run({"/bin/sh", "-c",
                       "mkdir -p -m 0777 /volume1/Public && chmod 0777 /volume1/Public && mkdir /volume1/Public/patch "
                       "&& echo mine >/volume1/Public/patch/thesis.txt && chown -R 1001:1001 /volume1/Public/patch"})
                      .exitCode,
                  0);

        qvxtest::PackageSpec spec = Package();
        // Small images and nothing else to stage: the runs are the table's cost.
        spec.images = {{"zImage", qvxtest::ImageData("zImage", 70000)},
                       {"rd.bin", qvxtest::ImageData("rd.bin", 70000)}};
        spec.rootArchive = spec.packages = spec.indexdb = false;
        const RunResult r = Update(spec);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_FALSE(RootMounted());
        EXPECT_EQ(Run({"/bin/sh", "-c", "cd /volume1/Public && find . -printf '%u %p\\n' | sort"}).out,
                  "1001 ./patch\n1001 ./patch/thesis.txt\nroot .\n");
        EXPECT_EQ(ReadFile("/volume1/Public/patch/thesis.txt"), "mine\n");
        ASSERT_EQ(Run({"/bin/mount", "-o", "ro", "/dev/sda1", mnt}).exitCode, 0);
        for (const char* image : kImages) {
            const std::string copy = mnt + "/.tenv/patch/" + image;
            if (row.copied) {
                EXPECT_EQ(Run({"/usr/bin/cmp", std::string(kUpdateDir) + "/" + image, copy}).exitCode, 0) << image;
            } else {
                EXPECT_FALSE(PathExists(copy)) << image;
            }
        }
        ASSERT_EQ(Run({"/bin/umount", mnt}).exitCode, 0);
    }
}

// The disk check and a boot event's migration are jobs of the whole
// appliance as an update run is: the disk check mounts the system partition
// on the folder the update copies the system images through and unmounts it
// by force, and every mode's start records go over the running update's.
// Started while an update holds the system partition mounted (held as it
// makes the images' folder there), each fails at once and touches nothing;
// the update then puts its images onto the partition.
TEST_F(InstallerTest, DiskCheckOrMigrationBesideAnUpdateFailsAtOnce)
{
    const int installed = qvxtest::InstalledVersion(Profile()).buildNumber;
    const std::vector<std::vector<std::string>> modes = {
        {"-d", kUpdateDir},
        {"-c", "before_service_start", "-p", "/etc.defaults/VERSION"},
    };
    for (const std::vector<std::string>& mode : modes) {
        SCOPED_TRACE(mode[0]);
        Fresh();
        PutSystemPartition(System(installed));
        const qvxtest::PackageSpec spec = Package();
        ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, spec));
        qvxtest::KDouble::SetRules({"stop call=mkdir path=/tmpRoot/.tenv/patch"});
        const pid_t pid = StartUpdater();
        ASSERT_GT(pid, 0);
        int status = 0;
        const std::vector<int> stopped = WaitHeld(pid, &status);
        ASSERT_FALSE(stopped.empty()) << "the update was not held: " << status << SyslogText();
        qvxtest::KDouble::SetRules({});
        const std::string progress = ReadFile(kProgressFile);
        const std::string updateLog = ReadFile(kUpdateLog);

        RunResult r = Updater(mode);
        EXPECT_EQ(r.exitCode, 27) << r.err << SyslogText();
        EXPECT_TRUE(RootMounted());
        EXPECT_EQ(ReadFile(kProgressFile), progress);
        EXPECT_EQ(ReadFile(kUpdateLog), updateLog);

        kill(stopped.front(), SIGCONT);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << SyslogText();
        EXPECT_EQ(Progress(), "R:0");
        EXPECT_EQ(SystemPartitionFile(".tenv/patch/VERSION"), ReadFile(std::string(kUpdateDir) + "/VERSION"));
        EXPECT_EQ(SystemPartitionFile(".tenv/patch/updater"), ReadFile(QVX_UPDATER_PATH));
    }
}

}  // namespace
}  // namespace e2e
