// An old system brought forward: its files are seeded, the real updater
// installs the profile's package (whose migration "all" runs with the
// system's build, 2150), and then the appliance boots twice, each boot
// calling the updater once for every boot event with the saved version file
// of the system before the update. A build-gated step runs at the end of the
// update and again at the first boot, so the first boot must leave the files
// those steps wrote as the update left them; a second boot changes nothing.
//
// The scenario is tests/support/old_system.cpp: a step's files go into it.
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
    ASSERT_TRUE(qvxtest::SeedOldSystem());
    ASSERT_TRUE(WriteFile(qvxtest::kSavedVersionFile, ReadFile("/etc.defaults/VERSION")));
    qvxtest::RunResult r = Update(Package());
    ASSERT_EQ(r.exitCode, 0) << r.err << SyslogText();
    ASSERT_NE(SyslogText().find(kMigrationLine), std::string::npos);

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

}  // namespace
}  // namespace e2e
