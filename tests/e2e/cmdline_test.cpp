// The command line: usage, refused options and values, the boot-event mode.
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "e2e.h"
#include "kdouble.h"
#include "old_system.h"

namespace e2e {
namespace {

using CommandLineTest = E2ETest;

const std::vector<std::string> kUsage = {
    "updater [-h] [[-g][-v vol][-x]] [[-c before_network_start|before_service_start][-p version file]] [-d vol]",
    " -g: for group update",
    " -c: Do configuration upgrade",
    " -p: version file path for '-c' option ",
    " -v: specify an avaible volume for upgrade task.",
    " -x: decompress hda1.tgz to TenvUpgrade.tar, default to mv hda1.tgz to TenvUpgrade.tar.gz",
    " -d: specify an upd@ter path and check version of system on disk.",
};

TEST_F(CommandLineTest, HelpPrintsBannerAndUsageAndStopsBeforeLaterOptions)
{
    // -d outside the installer and an unknown option would each end with 255.
    for (const auto& args : std::vector<std::vector<std::string>>{{"-h"}, {"-g", "-h", "-d", "/x", "-z"}}) {
        qvxtest::RunResult r = Updater(args);
        EXPECT_EQ(r.exitCode, 0) << args.size();
        std::string usage;
        for (const std::string& line : kUsage) {
            usage += line + "\n";
        }
        ASSERT_GT(r.out.size(), usage.size());
        EXPECT_EQ(r.out.substr(r.out.size() - usage.size()), usage);
        EXPECT_NE(r.out.substr(0, r.out.size() - usage.size()).find_first_not_of("\n "), std::string::npos)
            << "no banner before the usage lines";
        EXPECT_EQ(Progress(), "A:0");
        EXPECT_NE(ReadFile(kUpdateLog).find("\tStart of the update...\n"), std::string::npos);
    }
}

TEST_F(CommandLineTest, BadOptionsAndOverlongValuesEndWith255)
{
    const std::string path32(32, 'v');    // gszVolume holds 31 characters
    const std::string path128(128, 'p');  // the version file 127
    const struct {
        std::vector<std::string> args;
        std::string log;
    } cases[] = {
        {{"-z"}, "updater: invalid option [?]"},
        {{"-v"}, "updater: invalid option [?]"},
        {{"-v", "/" + path32.substr(1)}, "too long"},
        {{"-r", "/" + path32.substr(1)}, "too long"},
        {{"-d", "/" + path32.substr(1)}, "too long"},
        {{"-c", "before_service_start", "-p", "/" + path128.substr(1)}, "too long"},
    };
    for (const auto& c : cases) {
        Fresh();
        qvxtest::RunResult r = Updater(c.args);
        EXPECT_EQ(r.exitCode, 255) << c.args[0] << " " << c.args.size();
        EXPECT_NE(SyslogText().find(c.log), std::string::npos) << c.args[0];
        EXPECT_EQ(SyslogText().find("Original version number"), std::string::npos);
    }
    // A value that just fits is taken.
    Fresh();
    ASSERT_TRUE(WriteFile("/etc/saved/VERSION", "buildnumber=\"3000\"\n"));
    EXPECT_EQ(Updater({"-v", "/" + path32.substr(2), "-c", "before_scemd_start", "-p", "/etc/saved/VERSION"}).exitCode,
              0);
}

// The usage text and a bad option write their start records only under the
// update lock: beside a run that holds it (held at its first erase) they
// leave its progress record and its log as they are, and still print the
// usage or log the bad option.
TEST_F(CommandLineTest, UsageAndBadOptionsLeaveARunningUpdatesRecords)
{
    if (Profile() != "flash8" || Installer()) {
        GTEST_SKIP() << "the same on every appliance";
    }
    ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, Package()));
    qvxtest::KDouble::SetRules({"stop call=ioctl req=MEMERASE at=1"});
    const pid_t pid = StartUpdater();
    ASSERT_GT(pid, 0);
    int status = 0;
    const std::vector<int> held = WaitHeld(pid, &status);
    ASSERT_FALSE(held.empty()) << "the run was not held: " << status;
    const std::string progress = ReadFile(kProgressFile);
    const std::string log = ReadFile(kUpdateLog);
    const struct {
        std::vector<std::string> args;
        int exit;
        std::string said;  // in the output or in syslog
    } cases[] = {
        {{"-h"}, 0, kUsage[0]},
        {{"-q"}, 255, "updater: invalid option [?]"},
        {{"-v", "/" + std::string(33, 'v')}, 255, "too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        qvxtest::RunResult r = Updater(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << r.err;
        EXPECT_NE((r.out + SyslogText()).find(c.said), std::string::npos);
        EXPECT_EQ(ReadFile(kProgressFile), progress);
        EXPECT_EQ(ReadFile(kUpdateLog), log);
    }
    qvxtest::KDouble::SetRules({});
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    for (int p : held) {
        kill(p, SIGKILL);
    }
}

TEST_F(CommandLineTest, DiskCheckOutsideTheInstallerIsRefusedAndWinsOverMigration)
{
    if (Installer()) {
        GTEST_SKIP() << "outside the installer environment only";
    }
    ASSERT_TRUE(WriteFile("/etc/saved/VERSION", "buildnumber=\"3000\"\n"));
    qvxtest::RunResult r = Updater({"-c", "all", "-p", "/etc/saved/VERSION", "-d", kUpdateDir});
    EXPECT_EQ(r.exitCode, 255);
    std::string log = SyslogText();
    EXPECT_NE(log.find("Bad parameters: is network install: 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("Original version number"), std::string::npos) << "the migration ran too";
}

TEST_F(CommandLineTest, BootEventRunsTheMigrationOnly)
{
    const struct {
        std::vector<std::string> args;
        int exit;
        std::string log;
    } cases[] = {
        {{"-c", "before_service_start", "-p", "/etc/saved/VERSION"},
         0,
         "Original version number before upgrade: 3200, event: before_service_start"},
        {{"-c", "before_scemd_start", "-p", "/etc/saved/VERSION"},
         0,
         "Original version number before upgrade: 3200, event: before_scemd_start"},
        {{"-c", "ALL", "-p", "/etc/saved/VERSION"}, 255, "bad parameters: ALL"},
        {{"-c", "before_service_start"}, 255, "bad parameters"},
        {{"-c", "all", "-p", "/etc/saved/ZERO"}, 255, "bad original version number: 0, event: all"},
        {{"-c", "all", "-p", "/etc/saved/MISSING"}, 255, "failed to get buildnumber from /etc/saved/MISSING"},
    };
    for (const auto& c : cases) {
        Fresh();
        ASSERT_TRUE(WriteFile("/etc/saved/VERSION", "majorversion=\"4\"\nbuildnumber=\"3200\"\n"));
        ASSERT_TRUE(WriteFile("/etc/saved/ZERO", "buildnumber=\"0\"\n"));
        qvxtest::RunResult r = Updater(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << c.args[1];
        std::string log = SyslogText();
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        // Every mode reports its start; none of the update run happens.
        EXPECT_NE(log.find("Start of the updater..."), std::string::npos);
        EXPECT_EQ(Progress(), "A:0");
        EXPECT_NE(ReadFile(kUpdateLog).find("\tStart of the update...\n"), std::string::npos);
        EXPECT_EQ(log.find("fail to chdir"), std::string::npos);
        EXPECT_EQ(log.find("mtd driver buffer"), std::string::npos);
    }
}

// A fresh appliance is a set-up one: the boot scripts' run for each event
// (and for all of them) finds every file its steps read, also with the
// installed system's own version file, whose old build runs every
// build-gated step as well.
TEST_F(CommandLineTest, EveryBootEventSucceedsOnAFreshAppliance)
{
    std::vector<std::string> events = qvxtest::kBootEvents;
    events.push_back("all");
    for (const std::string& event : events) {
        Fresh();
        qvxtest::RunResult r = Updater({"-c", event, "-p", "/etc.defaults/VERSION"});
        EXPECT_EQ(r.exitCode, 0) << event << ":\n" << r.err << SyslogText();
    }
}

}  // namespace
}  // namespace e2e
