// An old system brought forward: its files are seeded, the real updater
// installs the profile's package (whose migration "all" runs with the
// system's build, 2150), and then the appliance boots twice, each boot
// calling the updater once for every boot event with the saved version file
// of the system before the update. A build-gated step runs at the end of the
// update and again at the first boot, so the first boot must leave the files
// those steps wrote as the update left them; a second boot changes nothing.
//
// The scenario is tests/support/old_system.cpp: a step's files go into it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e.h"
#include "kdouble.h"
#include "old_system.h"

namespace e2e {
namespace {

using qvxtest::MigratedSetting;

class MigrationTest : public E2ETest {
protected:
    void SetUp() override
    {
        E2ETest::SetUp();
        if (Profile() != "flash8" || Installer()) {
            GTEST_SKIP() << "the flash8 appliance only";
        }
    }

    // The old system's files (changed by alter, when given) and the update:
    // false (a failure recorded) when the update did not run its migration.
    static bool SeedAndUpdate(const std::function<void()>& alter = {})
    {
        EXPECT_TRUE(qvxtest::SeedOldSystem());
        EXPECT_TRUE(WriteFile(qvxtest::kSavedVersionFile, ReadFile("/etc.defaults/VERSION")));
        if (alter) {
            alter();
        }
        qvxtest::RunResult r = Update(Package());
        EXPECT_EQ(r.exitCode, 0) << r.err << SyslogText();
        return r.exitCode == 0 && SyslogText().find(kMigrationLine) != std::string::npos;
    }

    // One boot: the updater once for each boot event, in start-up order.
    static void Boot(const std::string& which)
    {
        for (const std::string& event : qvxtest::kBootEvents) {
            qvxtest::RunResult r = Updater({"-c", event, "-p", qvxtest::kSavedVersionFile});
            EXPECT_EQ(r.exitCode, 0) << which << " boot, " << event << ":\n" << r.err << SyslogText();
        }
    }
};

TEST_F(MigrationTest, UpdateThenTwoBootsBringTheOldSystemForwardOnce)
{
    ASSERT_TRUE(SeedAndUpdate());

    const std::vector<MigratedSetting> watched = qvxtest::MigratedSettings();
    qvxtest::SettingSnapshot updated = qvxtest::TakeSnapshot(watched);
    for (const MigratedSetting& w : watched) {
        if (w.afterUpdate != qvxtest::kCheckedApart) {
            EXPECT_EQ(updated[qvxtest::SettingLabel(w)], w.afterUpdate) << qvxtest::SettingLabel(w);
        }
    }
    EXPECT_EQ(qvxtest::DecryptStored(updated[qvxtest::kEventPassFile + ":eventpasscrypted"]), qvxtest::kOldEventPass);
    EXPECT_EQ(qvxtest::DecryptStored(updated[qvxtest::kSmsFile + "[tenvsms]:passwd"]), qvxtest::kOldSmsPass);
    EXPECT_EQ(updated["/etc/crontab"], qvxtest::MigratedCrontab()) << updated["/etc/crontab"];
    EXPECT_EQ(qvxtest::StoredTasks(), qvxtest::MigratedTasks());

    Boot("first");
    qvxtest::SettingSnapshot booted = qvxtest::TakeSnapshot(watched);
    for (const MigratedSetting& w : watched) {
        std::string label = qvxtest::SettingLabel(w);
        EXPECT_EQ(booted[label], w.afterBoot.value_or(updated[label])) << label << " after the first boot";
    }

    Boot("second");
    EXPECT_EQ(qvxtest::TakeSnapshot(watched), booted) << "the second boot changed a file";
}

// The share configurations as a set-up appliance holds them (root's, 0644,
// in root's folders), each with the retired "max protocol" line added in
// place: every boot event succeeds, and the first boot takes the line out of
// both.
TEST_F(MigrationTest, BootRemovesTheRetiredSmbKeyFromTheConfigurationsAsTheyAre)
{
    const std::vector<std::string> configurations = {"/usr/tenv/etc.defaults/smb.conf", "/usr/tenv/etc/smb.conf"};
    for (const std::string& path : configurations) {
        int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path;
        const std::string line = "\tmax protocol=smb2\n";
        EXPECT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        close(fd);
    }
    ASSERT_TRUE(WriteFile(qvxtest::kSavedVersionFile, ReadFile("/etc.defaults/VERSION")));
    Boot("first");
    for (const std::string& path : configurations) {
        EXPECT_EQ(ReadFile(path).find("max protocol"), std::string::npos) << path << ":\n" << ReadFile(path);
    }
}

// The lines of text that hold part.
int LinesWith(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        n += text.substr(at, end - at).find(part) != std::string::npos ? 1 : 0;
        at = end + 1;
    }
    return n;
}

// A step killed part-way by a power cut at boot runs again from its start at
// the next boot. The kernel double kills the real updater as it makes the
// file the rule names; the rule goes and the next boot's run of the event
// finishes the work: each job ends as one task or one line, none lost.
TEST_F(MigrationTest, AStepKilledPartWayRunsAgainWithoutDuplicates)
{
    const std::string kRunner = "/tmp/tenvschedtask --run id=";
    const std::string kCheck = "0\t23\t*\t*\t1,2,3,4,5\troot\t/usr/tenv/bin/tenv_poweroff_feasible_check";
    const std::string kCheck2 = "30\t1\t*\t*\t0,6\troot\t/usr/tenv/bin/tenv_poweroff_feasible_check";
    const std::string kLocal = "/etc/tenvlocalbkp.conf";
    const std::string kSmart = "/usr/tenv/etc/smarttasks.info";
    const std::vector<std::string> kSmartTasks = {
        "1 Test on disk 1 /usr/tenv/bin/tenv_smart_test --type=quick --disk=sel sda",
        "2 Test on disk 2 /usr/tenv/bin/tenv_smart_test --type=quick --disk=sel sdb",
        "3 Test on disk 3 /usr/tenv/bin/tenv_smart_test --type=extend --disk=sel sdc",
    };
    enum Step { kBackup, kSmartStep, kPoweroff };
    const struct {
        const char* name;
        Step step;
        std::string rule;
    } cases[] = {
        // The backup schedule: the task saved, its crontab line written, the
        // id into the settings, the old line removed.
        {"backup: the task being stored", kBackup, "kill call=open path=/tmp/scheduled_tasks.tmp.*"},
        {"backup: the task stored, its line not yet", kBackup, "kill call=open path=/etc/crontab.~* at=1"},
        {"backup: the id being written", kBackup, "kill call=open path=/etc/tenvlocalbkp.conf.~*"},
        {"backup: the old line being removed", kBackup, "kill call=open path=/etc/crontab.~* at=2"},
        // The disk tests: three lines, a task each, then the old lines go.
        {"smart: the second task being stored", kSmartStep, "kill call=open path=/tmp/scheduled_tasks.tmp.* at=2"},
        {"smart: the second task in one store file", kSmartStep, "kill call=open path=/tmp/scheduled_tasks.~* at=2"},
        {"smart: the second task stored, its line not yet", kSmartStep, "kill call=open path=/etc/crontab.~* at=2"},
        {"smart: the old lines being removed", kSmartStep, "kill call=open path=/etc/crontab.~* at=4"},
        // The power-off lines: the check's line appended, the old one removed.
        {"power-off: the first old line being removed", kPoweroff, "kill call=open path=/etc/crontab.~* at=1"},
        {"power-off: the second old line being removed", kPoweroff, "kill call=open path=/etc/crontab.~* at=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        std::string build;
        if (c.step == kBackup) {
            build = "3186";
            ASSERT_TRUE(WriteFile("/etc/crontab", "30 2 * * 1,2,3,4,5 root /usr/tenv/bin/tenvlocalbkp -a \"job1\"\n"));
            ASSERT_TRUE(WriteFile(kLocal, "[job1]\n\tdest=\"usb1\"\n"));
        } else if (c.step == kSmartStep) {
            build = "3133";
            ASSERT_TRUE(WriteFile("/etc/crontab",
                                  "0 3 * * * root /usr/tenv/bin/smartctl -t short /dev/sda\n"
                                  "0 4 * * 0 root /usr/tenv/bin/smartctl -t long /dev/sdc\n"));
            ASSERT_TRUE(WriteFile(kSmart, "sda\tquick\t7f\t3:15\nsdb\tquick\t7f\t3:30\nsdc\textend\t41\t4:0\n"));
        } else {
            build = "3173";
            ASSERT_TRUE(WriteFile("/etc/crontab",
                                  "0 23 * * 1,2,3,4,5 root /sbin/poweroff\n"
                                  "30 1 * * 0,6 root /sbin/poweroff\n"));
        }
        ASSERT_TRUE(WriteFile(qvxtest::kSavedVersionFile, "buildnumber=\"" + build + "\"\n"));
        const std::vector<std::string> boot = {"-c", "before_service_start", "-p", qvxtest::kSavedVersionFile};
        qvxtest::KDouble::SetRules({c.rule});
        qvxtest::RunResult killed = Updater(boot);
        qvxtest::KDouble::SetRules({});
        ASSERT_EQ(killed.signal, SIGKILL) << killed.err << SyslogText();
        qvxtest::RunResult next = Updater(boot);
        EXPECT_EQ(next.exitCode, 0) << next.err << SyslogText();

        const std::string crontab = ReadFile("/etc/crontab");
        if (c.step == kBackup) {
            EXPECT_EQ(qvxtest::StoredTasks(),
                      std::vector<std::string>{"1 job1 /usr/tenv/bin/tenvlocalbkp -a \"job1\""});
            EXPECT_EQ(qvxtest::SettingValue({kLocal, "schedule_id", "job1", ""}), "1");
            EXPECT_EQ(LinesWith(crontab, kRunner), 1) << crontab;
            EXPECT_EQ(LinesWith(crontab, "tenvlocalbkp"), 0) << crontab;
        } else if (c.step == kSmartStep) {
            EXPECT_EQ(qvxtest::StoredTasks(), kSmartTasks);
            EXPECT_EQ(LinesWith(crontab, kRunner), 3) << crontab;
            EXPECT_EQ(LinesWith(crontab, "smartctl"), 0) << crontab;
            EXPECT_FALSE(PathExists(kSmart));
        } else {
            EXPECT_EQ(LinesWith(crontab, kCheck), 1) << crontab;
            EXPECT_EQ(LinesWith(crontab, kCheck2), 1) << crontab;
            EXPECT_EQ(LinesWith(crontab, "tenv_poweroff_feasible_check"), 2) << crontab;
            EXPECT_EQ(LinesWith(crontab, "/sbin/poweroff"), 0) << crontab;
        }
    }
}

// The guest network's files: its interface, its scope and the scope's
// switch. The real updater is killed as it makes each file it writes in turn
// (the N-th creating open below /etc), and the next boot's run must end as a
// run never killed: the interface on the scope's subnet, a scope that was not
// on written off.
TEST_F(MigrationTest, TheGuestNetworkKilledAtEachWriteEndsAsIfNeverKilled)
{
    const std::string kIf = "/etc/sysconfig/network-scripts/ifcfg-gbr";
    const std::string kInfo = "/etc/dhcpd/dhcpd-gbr-gbr.info";
    const std::vector<std::string> boot = {"-c", "before_service_start", "-p", qvxtest::kSavedVersionFile};
    bool killed = true;
    for (int at = 1; killed && at <= 20; ++at) {
        SCOPED_TRACE("killed at the write " + std::to_string(at));
        Fresh();
        ASSERT_TRUE(WriteFile(qvxtest::kSavedVersionFile, "buildnumber=\"3141\"\n"));
        ASSERT_TRUE(WriteFile("/etc.defaults/tenvinfo.conf",
                              ReadFile("/etc.defaults/tenvinfo.conf") + "support_pci_wifi=\"yes\"\n"));
        ASSERT_TRUE(
            WriteFile("/etc/sysconfig/network-scripts/ifcfg-lbr0", "IPADDR=192.168.1.1\nNETMASK=255.255.255.0\n"));
        ASSERT_TRUE(WriteFile(kIf, "DEVICE=gbr\nONBOOT=yes\nIPADDR=10.9.9.9\nNETMASK=255.0.0.0\nBOOTPROTO=static\n"));
        qvxtest::KDouble::SetRules({"kill call=open path=/etc/* at=" + std::to_string(at)});
        qvxtest::RunResult first = Updater(boot);
        qvxtest::KDouble::SetRules({});
        killed = first.signal == SIGKILL;
        EXPECT_TRUE(killed || first.exitCode == 0) << first.err << SyslogText();
        qvxtest::RunResult next = Updater(boot);
        EXPECT_EQ(next.exitCode, 0) << next.err << SyslogText();
        EXPECT_EQ(ReadFile(kIf),
                  "DEVICE=gbr\nONBOOT=yes\nIPADDR=192.168.2.1\nNETMASK=255.255.255.0\nBOOTPROTO=static\n");
        EXPECT_EQ(ReadFile(kInfo), "enable=\"no\"\n");
        EXPECT_TRUE(PathExists("/etc/dhcpd/dhcpd-gbr-gbr.conf"));
    }
    EXPECT_FALSE(killed) << "the step makes more writes than the test tries";
}

std::string WithoutCr(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// Every file of the migration and of the scheduler, whole.
std::map<std::string, std::string> AllFiles()
{
    std::map<std::string, std::string> files;
    for (const std::string& path : qvxtest::OldSystemFiles()) {
        files[path] = qvxtest::SettingValue({path, "", "", ""});
    }
    for (const char* path : {"/tmp/scheduled_tasks", "/etc/sysconfig/clock", "/etc/localtime"}) {
        files[path] = qvxtest::SettingValue({path, "", "", ""});
    }
    return files;
}

// Files edited on another system: each file of the old system in turn with
// CR LF line ends. Every value comes through as with LF ends (the key
// readers trim the CR; whole files are compared without it), and the
// second boot changes no byte of any file.
// Each old file in CR LF line ends is a case of its own: a fresh appliance,
// the update and two boots each, so that the cases can run side by side.
std::vector<std::string> OldSettingFiles()
{
    std::vector<std::string> rows;
    for (const qvxtest::OldSetting& s : qvxtest::OldSystemSettings()) {
        if (std::find(rows.begin(), rows.end(), s.path) == rows.end()) {
            rows.push_back(s.path);
        }
    }
    return rows;
}

class MigrationCrLfTest : public MigrationTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(MigrationCrLfTest, SettingsKeepTheirValuesAndASecondBootChangesNothing)
{
    const std::string& file = GetParam();
    SCOPED_TRACE(file + " with CR LF line ends");
    const std::vector<MigratedSetting> watched = qvxtest::MigratedSettings();
    Fresh();
    const bool migrated = SeedAndUpdate([&file] {
        std::string text = ReadFile(file), crlf;
        for (char c : text) {
            crlf += c == '\n' ? "\r\n" : std::string(1, c);
        }
        ASSERT_TRUE(WriteFile(file, crlf));
    });
    if (!migrated) {
        return;
    }
    qvxtest::SettingSnapshot updated = qvxtest::TakeSnapshot(watched);
    for (const MigratedSetting& w : watched) {
        std::string label = qvxtest::SettingLabel(w);
        if (w.afterUpdate != qvxtest::kCheckedApart) {
            EXPECT_EQ(WithoutCr(updated[label]), w.afterUpdate) << label;
        }
    }
    EXPECT_EQ(WithoutCr(updated["/etc/crontab"]), qvxtest::MigratedCrontab());
    EXPECT_EQ(qvxtest::StoredTasks(), qvxtest::MigratedTasks());
    Boot("first");
    qvxtest::SettingSnapshot booted = qvxtest::TakeSnapshot(watched);
    for (const MigratedSetting& w : watched) {
        std::string label = qvxtest::SettingLabel(w);
        EXPECT_EQ(WithoutCr(booted[label]), WithoutCr(w.afterBoot.value_or(updated[label])))
            << label << " after the first boot";
    }
    const std::map<std::string, std::string> first = AllFiles();
    Boot("second");
    const std::map<std::string, std::string> second = AllFiles();
    for (const auto& [path, text] : first) {
        EXPECT_EQ(second.at(path), text) << path << ": the second boot changed it";
    }
}

// Cases are numbered in the order of the old system's files; the test entries
// split them by number.
INSTANTIATE_TEST_SUITE_P(CrLf, MigrationCrLfTest, ::testing::ValuesIn(OldSettingFiles()));

}  // namespace
}  // namespace e2e
