// AFP transports and Time Machine share, LUN backup tasks and the network
// backup daemons.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "at_once.h"
#include "core/conf.h"
#include "core/err.h"
#include "core/lock.h"
#include "kdouble.h"
#include "lock_holder.h"
#include "services/afp.h"
#include "services/backup.h"
#include "services/net_service.h"
#include "settings.h"
#include "sleeper.h"
#include "stored_file.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::Setting;
using Strings = std::vector<std::string>;

std::string SettingOf(const char* key)
{
    char buf[512] = {};
    TLIBCFileGetKeyValue(TLIBC_INFO_FILE, key, buf, sizeof(buf), 0);
    return buf;
}

class AfpTest : public ApplianceTest {};

TEST_F(AfpTest, TransportsOfTheFirstLine)
{
    struct {
        const char* file;  // nullptr: none
        int bits;
    } cases[] = {
        {"- -tcp -noddp -uamlist x\n- -notcp -ddp\n", 1},
        {"- -notcp -ddp\n", 2},
        {"-\t-tcp\t-ddp\n", 3},
        {"- -TCP -DDP\n", 0},
        {"- -tcp\n", -1},
        {"", -1},
        {nullptr, -1},
        {qvxtest::kFifo, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file != nullptr ? c.file : "(no file)");
        ResetAppliance();
        qvxtest::LayStoredFile(TENV_AFP_CONF, c.file);
        EXPECT_EQ(TENVAfpQueryNetwork(), c.bits);
        EXPECT_TRUE(qvxtest::FreeForOthers(TLIBC_LOCK_APPLE | LOCK_EX | LOCK_NB));
        // The AFP reload of service control asks it under "lock_srvmgr":
        // every later caller still gets through.
        EXPECT_NE(TLIBNetService(0x1, 4, nullptr), -1);
        EXPECT_TRUE(qvxtest::FreeForOthers(TLIBC_LOCK_SRVMGR | LOCK_EX | LOCK_NB));
    }
}

TEST_F(AfpTest, RunningNeedsTheSettingAndALivePid)
{
    qvxtest::Sleeper afpd({"afpd"}, TENV_AFP_PID_FILE);
    EXPECT_EQ(TENVAfpIsRunning(), 0);  // "runafp" absent
    Setting("runafp", "No");
    EXPECT_EQ(TENVAfpIsRunning(), 0);
    Setting("runafp", "yes");
    EXPECT_EQ(TENVAfpIsRunning(), 1);
    for (const char* pid : {"-1\n", "0\n", "1\n", "x\n"}) {
        WriteFile(TENV_AFP_PID_FILE, pid);
        EXPECT_EQ(TENVAfpIsRunning(), 0) << pid;
    }
    EXPECT_TRUE(afpd.Signals().empty());
}

TEST_F(AfpTest, TimeMachineShareFollowsRenamesAndDeletions)
{
    char buf[64];
    EXPECT_EQ(TENVAfpTimeMachineGet(buf, sizeof(buf)), 0);
    EXPECT_EQ(TENVAfpTimeMachineGet(nullptr, 1), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);

    // Setting without an old name writes both keys and restarts avahi.
    EXPECT_EQ(TENVAfpTimeMachineSet(nullptr, "Backup"), 0);
    EXPECT_EQ(SettingOf("time_machine_share"), "Backup");
    EXPECT_EQ(SettingOf("time_machine_share_map"), "Backup");
    EXPECT_EQ(ToolCallOrder(), Strings{"S99avahi.sh restart"});
    EXPECT_EQ(TENVAfpTimeMachineGet(buf, 4), 1);
    EXPECT_STREQ(buf, "Bac");

    // Renaming another share restarts nothing.
    EXPECT_EQ(TENVAfpTimeMachineSet("public", "public2"), 0);
    EXPECT_EQ(SettingOf("time_machine_share"), "Backup");
    EXPECT_EQ(ToolCallOrder().size(), 1u);

    // Renaming it (letter case aside) follows.
    EXPECT_EQ(TENVAfpTimeMachineSet("BACKUP", "Macs"), 0);
    EXPECT_EQ(SettingOf("time_machine_share"), "Macs");
    EXPECT_EQ(SettingOf("time_machine_share_map"), "Macs");
    EXPECT_EQ(ToolCallOrder().size(), 2u);

    // Deleting another share changes nothing; deleting it clears the share only.
    EXPECT_EQ(TENVAfpTimeMachineDel("public"), 0);
    EXPECT_EQ(SettingOf("time_machine_share"), "Macs");
    EXPECT_EQ(TENVAfpTimeMachineDel("macs"), 0);
    EXPECT_EQ(SettingOf("time_machine_share"), "");
    EXPECT_EQ(SettingOf("time_machine_share_map"), "Macs");
    EXPECT_EQ(ToolCallOrder(), (Strings{"S99avahi.sh restart", "S99avahi.sh restart", "S99avahi.sh restart"}));
    EXPECT_EQ(TENVAfpTimeMachineDel("macs"), 0);
    EXPECT_EQ(ToolCallOrder().size(), 3u);

    EXPECT_EQ(TENVAfpTimeMachineSet("a", nullptr), -1);
    EXPECT_EQ(TENVAfpTimeMachineDel(nullptr), -1);
}

// The pair of keys is written under the settings lock from the read
// through the last write: a reader under that lock, here while another
// caller sets the share again and again, always finds both naming one share.
TEST_F(AfpTest, TimeMachineKeysAlwaysNameOneShare)
{
    constexpr int kRounds = 20;
    EXPECT_TRUE(qvxtest::BothAtOnce([](int p) {
        if (p == 0) {
            for (int i = 0; i < kRounds; ++i) {
                if (TENVAfpTimeMachineSet(nullptr, i % 2 == 0 ? "alpha" : "beta") != 0) {
                    return 1;
                }
            }
            return WriteFile("/tmp/qvx-sets-done", "") ? 0 : 1;
        }
        while (!PathExists("/tmp/qvx-sets-done")) {
            if (TLIBCFileLock(TLIBC_LOCK_TENVINFO | LOCK_SH | LOCK_NB, 5) != 0) {
                return 1;
            }
            const std::string share = SettingOf("time_machine_share");
            const std::string map = SettingOf("time_machine_share_map");
            TLIBCFileUnlock(TLIBC_LOCK_TENVINFO);
            if (share != map) {
                ADD_FAILURE() << "share " << share << ", map " << map;
                return 1;
            }
        }
        return 0;
    }));
    EXPECT_EQ(SettingOf("time_machine_share"), "beta");
    EXPECT_EQ(SettingOf("time_machine_share_map"), "beta");
}

// A set cut by a power cut right after its first write of the settings
// leaves both keys naming one share.
TEST_F(AfpTest, TimeMachineSetCutAfterAWriteLeavesOneShare)
{
    ASSERT_EQ(TENVAfpTimeMachineSet(nullptr, "alpha"), 0);
    qvxtest::KDouble::AddRule("kill call=rename path=" TLIBC_INFO_FILE);
    EXPECT_EQ(InChild([] { return TENVAfpTimeMachineSet("alpha", "beta") == 0 ? 0 : 1; }), 128 + SIGKILL);
    qvxtest::KDouble::Clear();
    EXPECT_EQ(SettingOf("time_machine_share"), "beta");
    EXPECT_EQ(SettingOf("time_machine_share_map"), "beta");
}

// The setting holds 491 bytes: a longer name is refused whole, and a longer
// value written by other means reads as no share, so that a set without an
// old name repairs it.
TEST_F(AfpTest, TimeMachineShareNameLongerThanTheSettingHolds)
{
    const std::string longest(491, 'a'), tooLong(492, 'a'), way(600, 'b');
    for (const std::string& name : {tooLong, way}) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVAfpTimeMachineSet(nullptr, name.c_str()), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        EXPECT_EQ(ReadFile(TLIBC_INFO_FILE).find("time_machine_share"), std::string::npos);
    }
    EXPECT_TRUE(ToolCallOrder().empty());
    char buf[492];
    EXPECT_EQ(TENVAfpTimeMachineSet(nullptr, longest.c_str()), 0);
    EXPECT_EQ(TENVAfpTimeMachineGet(buf, sizeof(buf)), 1);
    EXPECT_EQ(buf, longest);

    Setting("time_machine_share", way.c_str());
    const std::string jammed = ReadFile(TLIBC_INFO_FILE);
    EXPECT_EQ(TENVAfpTimeMachineGet(buf, sizeof(buf)), -1);
    EXPECT_EQ(TENVAfpTimeMachineDel(way.c_str()), 0);
    EXPECT_EQ(TENVAfpTimeMachineSet(way.c_str(), "Macs"), 0);
    EXPECT_EQ(ReadFile(TLIBC_INFO_FILE), jammed);
    EXPECT_EQ(TENVAfpTimeMachineSet(nullptr, "Macs"), 0);
    EXPECT_EQ(SettingOf("time_machine_share"), "Macs");
    EXPECT_EQ(SettingOf("time_machine_share_map"), "Macs");
    EXPECT_EQ(ToolCallOrder(), (Strings{"S99avahi.sh restart", "S99avahi.sh restart"}));

    // Only a value too long to read counts as no share: a settings file that
    // cannot be read leaves a delete or rename failed, not done.
    ASSERT_EQ(unlink(TLIBC_INFO_FILE), 0);
    ASSERT_EQ(mkdir(TLIBC_INFO_FILE, 0755), 0);
    EXPECT_EQ(TENVAfpTimeMachineDel("Macs"), -1);
    EXPECT_EQ(TENVAfpTimeMachineSet("Macs", "Other"), -1);
    ASSERT_EQ(rmdir(TLIBC_INFO_FILE), 0);
}

class BackupTest : public ApplianceTest {};

TEST_F(BackupTest, LunTaskFillsOnlyPresentKeys)
{
    TENV_LUNBKP_TASK task{};
    task.lunSize = 77;
    EXPECT_EQ(TENVLunBkpTaskConfigGet("task1", &task), 0);  // no file

    WriteFile(TENV_LUNBKP_TASK_FILE,
              "[task0]\n\tlunname=\"other\"\n"
              "[task1]\n\tlunname=\"lun1\"\n\tbkp_ip=\"192.168.100.200.300.400\"\n\tstage=\"3\"\n"
              "\tschedule_id=\"12\"\n\tlast_bkp_result=\"-2\"\n");
    EXPECT_EQ(TENVLunBkpTaskConfigGet("task1", &task), 5);
    EXPECT_STREQ(task.szLunName, "lun1");
    EXPECT_STREQ(task.szBkpIP, "192.168.100.200.300");  // cut to its 20 bytes
    EXPECT_EQ(task.stage, 3);
    EXPECT_EQ(task.scheduleId, 12);
    EXPECT_EQ(task.lastBkpResult, -2);
    EXPECT_EQ(task.lunSize, 77);
    EXPECT_STREQ(task.szFullPath, "");

    EXPECT_EQ(TENVLunBkpTaskConfigGet("missing", &task), 0);
    EXPECT_EQ(TENVLunBkpTaskConfigGet(nullptr, &task), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    EXPECT_TRUE(qvxtest::FreeForOthers(TLIBC_LOCK_LUNBKPTASK | LOCK_EX | LOCK_NB));
}

TEST_F(BackupTest, NetworkBackupDaemons)
{
    struct Case {
        const char* name;
        const char* supportSsh;  // nullptr: absent
        int action;
        int result;
        Strings calls;
    } cases[] = {
        {"start without SSH support", nullptr, 2, -1, {"S84rsyncd.sh start", "S85tenvnetbkpd.sh start"}},
        {"start with SSH", "yes", 2, 0, {"S84rsyncd.sh start", "S85tenvnetbkpd.sh start", "S95sshd.sh restart"}},
        {"stop with SSH", "yes", 1, 0, {"S84rsyncd.sh stop", "S85tenvnetbkpd.sh stop", "S95sshd.sh stop"}},
        {"SSH support not exactly yes", "YES", 1, 0, {"S84rsyncd.sh stop", "S85tenvnetbkpd.sh stop"}},
        {"unknown action", "yes", 3, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        if (c.supportSsh != nullptr) {
            qvxtest::Default("supportssh", c.supportSsh);
        }
        EXPECT_EQ(TENVNetBkpService(c.action), c.result);
        EXPECT_EQ(ToolCallOrder(), c.calls);
    }
    EXPECT_EQ(TENVNetBkpIsEnabled(), 0);
    Setting("runnetbkp", "Yes");
    EXPECT_EQ(TENVNetBkpIsEnabled(), 1);
}

}  // namespace
