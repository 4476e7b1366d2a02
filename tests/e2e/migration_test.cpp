// An old system brought forward: its files are seeded, the real updater
// installs the profile's package (whose migration "all" runs with the
// system's build, 2150), and then the appliance boots twice, each boot
// calling the updater once for every boot event with the saved version file
// of the system before the update. A build-gated step runs at the end of the
// update and again at the first boot, so the first boot must leave the files
// those steps wrote as the update left them; a second boot changes nothing.
//
// The scenario is tests/support/old_system.cpp: a step's files go into it.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "old_system.h"
#include "e2e.h"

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
