// FTP and SFTP settings, confined users, the daemons' running tests and the
// SFTP actions.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "stored_file.h"
#include "core/conf.h"
#include "core/err.h"
#include "services/ftp.h"
#include "settings.h"
#include "sleeper.h"
#include "user_process.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::Setting;
using qvxtest::Sleeper;
using Strings = std::vector<std::string>;

// Copies a list's entries into a vector so whole lists compare with one expectation. The null
// check runs before nItem is read, so a null list gives an empty vector.
Strings Items(const TLIBSZLIST* list)
{
    Strings out;
    for (int i = 0; list != nullptr && i < list->nItem; ++i) {
        out.emplace_back(TLIBCSzListGet(list, i));
    }
    return out;
}

class FtpTest : public ApplianceTest {};

TEST_F(FtpTest, ConfigFieldsAndSslMode)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> settings;
        const char* port;
        int ssl;
    } cases[] = {
        {"nothing set", {}, "21", 0},
        {"port set, SSL both", {{"ftpport", "2121"}, {"runftpd", "yes"}, {"ftpenablessl", "both"}}, "2121", 3},
        {"SSL both while FTP is off", {{"runftpd", "no"}, {"ftpenablessl", "both"}}, "21", 0},
        {"nosecure", {{"runftpd", "yes"}, {"ftpenablessl", "NoSecure"}}, "21", 1},
        {"onlysecure", {{"runftpd", "yes"}, {"ftpenablessl", "onlysecure"}}, "21", 2},
        {"unknown mode", {{"runftpd", "yes"}, {"ftpenablessl", "sometimes"}}, "21", 0},
        {"old key: only SSL", {{"runftpd", "yes"}, {"ftponlyssl", "yes"}}, "21", 2},
        {"old key: not only SSL", {{"runftpd", "YES"}, {"ftponlyssl", "no"}}, "21", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a reset, so keys set by an earlier case cannot shape this one.
        ResetAppliance();
        for (const auto& [key, value] : c.settings) {
            Setting(key, value);
        }
        TENV_FTP_CONF conf;
        // The 0x5A fill makes any field the getter leaves unwritten show as garbage. An empty
        // anonymous root or a zero FXP flag can then only come from the getter itself.
        memset(&conf, 0x5A, sizeof(conf));
        ASSERT_EQ(TENVFtpConfigGet(&conf), 0);
        EXPECT_STREQ(conf.szPort, c.port);
        EXPECT_EQ(conf.sslMode, c.ssl);
        EXPECT_STREQ(conf.szAnonRoot, "");
        EXPECT_EQ(conf.bFXP, 0);
    }

    // These keys are checked once, after the loop. FXP set to "Yes" and user chroot set to "yes"
    // both read as 1, while "no" for the transfer log reads as 0.
    Setting("ftpanonymousroot", "/volume1/public");
    Setting("ftpmaxuploadrate", "2048");
    Setting("ftplowport", "55536");
    Setting("ftpmaxconnperip", "8");
    Setting("ftp_enable_fxp", "Yes");
    Setting("ftpUserChroot", "yes");
    Setting("ftpxferlog", "no");
    TENV_FTP_CONF conf;
    ASSERT_EQ(TENVFtpConfigGet(&conf), 0);
    EXPECT_STREQ(conf.szAnonRoot, "/volume1/public");
    EXPECT_EQ(conf.maxUploadRate, 2048);
    EXPECT_EQ(conf.pasvLowPort, 55536);
    EXPECT_EQ(conf.maxConnPerIP, 8);
    EXPECT_EQ(conf.bFXP, 1);
    EXPECT_EQ(conf.bUserChroot, 1);
    EXPECT_EQ(conf.bXferLog, 0);
}

TEST_F(FtpTest, PassivePortsAndTimeOut)
{
    // By default the passive range is 55536 to 55543, which is eight ports. With a default
    // maxservices of 64 the upper end drops to 55539, leaving four ports, while the lower end
    // holds.
    int range[2] = {};
    ASSERT_EQ(TENVFtpDefaultPasvPortGet(range), 0);
    EXPECT_EQ(range[0], 55536);
    EXPECT_EQ(range[1], 55543);
    qvxtest::Default("maxservices", "64");
    ASSERT_EQ(TENVFtpDefaultPasvPortGet(range), 0);
    EXPECT_EQ(range[1], 55539);

    // Unset, the timeout is 300 and nothing is logged. Values 0 and 9000 are rejected: they fall
    // back to 300 and log the message. Values 1 and 7200 are taken as given.
    const std::string message = "FTP timeout setting";
    EXPECT_EQ(FTPITimeoutGet(), 300);
    EXPECT_EQ(SyslogText().find(message), std::string::npos);
    struct {
        const char* value;
        int timeout;
        bool logged;
    } cases[] = {{"0", 300, true}, {"9000", 300, true}, {"1", 1, false}, {"7200", 7200, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The cases expecting no message come after a logged one. They pass only because this
        // reset leaves no earlier syslog text behind.
        ResetAppliance();
        Setting("ftptimeout", c.value);
        EXPECT_EQ(FTPITimeoutGet(), c.timeout);
        EXPECT_EQ(SyslogText().find(message) != std::string::npos, c.logged);
    }

    // FIPS reads 0 until ftp_enable_fips is set, and "YES" in capitals turns it on.
    EXPECT_EQ(TENVFtpIsFipsEnabled(), 0);
    Setting("ftp_enable_fips", "YES");
    EXPECT_EQ(TENVFtpIsFipsEnabled(), 1);
}

TEST_F(FtpTest, ConfinedUsers)
{
    // The list is sorted without regard to case, so "Alice" comes before "bob" and "CORP\carol"
    // comes after "bob". Comment lines and blank lines are skipped, and CRLF endings are stripped.
    // A last line with no newline still counts. Names holding a backslash appear only when
    // enableduserhome is "yes". A FIFO where the file should be gives -1.
    struct Case {
        const char* name;
        const char* userHome;  // "enableduserhome", or nullptr
        const char* file;      // nullptr: no file
        int count;
        Strings users;
    } cases[] = {
        {"no file", "yes", nullptr, 0, {}},
        {"domain users left out", nullptr, "# confined\nbob\n\nCORP\\carol\nAlice\n", 2, {"Alice", "bob"}},
        {"domain users with home folders", "yes", "bob\nCORP\\carol\nalice\n", 3, {"alice", "bob", "CORP\\carol"}},
        {"last line without a newline", "no", "bob\r\nalice", 2, {"alice", "bob"}},
        {"a FIFO at the name", "yes", qvxtest::kFifo, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        if (c.userHome != nullptr) {
            Setting("enableduserhome", c.userHome);
        }
        qvxtest::LayStoredFile(TENV_FTP_CHROOT_FILE, c.file);
        // The caller allocates the list and passes its address. Items reads it even after a -1
        // result, where it must hold nothing.
        TLIBSZLIST* list = TLIBCSzListAlloc(512);
        EXPECT_EQ(TENVFtpChrootUserEnum(&list), c.count);
        EXPECT_EQ(Items(list), c.users);
        TLIBCSzListFree(list);
    }
    // A null list pointer fails with -1 and sets error code 0x0D00.
    EXPECT_EQ(TENVFtpChrootUserEnum(nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
}

TEST_F(FtpTest, SftpConfig)
{
    // With the users flag, pUsers is allocated even when no file exists, so it is non-null with
    // zero items. The anonymous root is null, not empty, while unset.
    TENV_SFTP_CONF conf;
    ASSERT_EQ(TENVSftpConfigGet(TENV_SFTP_CONF_SETTINGS | TENV_SFTP_CONF_USERS, &conf), 0);
    EXPECT_EQ(conf.bEnabled, 0);
    EXPECT_EQ(conf.port, 22);
    EXPECT_EQ(conf.szAnonRoot, nullptr);
    ASSERT_NE(conf.pUsers, nullptr);
    EXPECT_EQ(conf.pUsers->nItem, 0);
    TENVSftpConfigFree(&conf);

    Setting("runsftp", "yes");
    Setting("sftpPort", "2222");
    Setting("ftpanonymousroot", "/volume1/pub");
    Setting("ftpanonymouslogin", "yes");
    // Writing the chroot file with one name makes that name the whole user list read back with the
    // users flag.
    WriteFile(TENV_FTP_CHROOT_FILE, "bob\n");
    ASSERT_EQ(TENVSftpConfigGet(TENV_SFTP_CONF_SETTINGS | TENV_SFTP_CONF_USERS, &conf), 0);
    EXPECT_EQ(conf.bEnabled, 1);
    EXPECT_EQ(conf.port, 2222);
    EXPECT_EQ(conf.bAnonLogin, 1);
    ASSERT_NE(conf.szAnonRoot, nullptr);
    EXPECT_STREQ(conf.szAnonRoot, "/volume1/pub");
    EXPECT_EQ(Items(conf.pUsers), Strings{"bob"});
    // TENVSftpConfigFree leaves pUsers null after freeing it, as the next check shows.
    TENVSftpConfigFree(&conf);
    EXPECT_EQ(conf.pUsers, nullptr);
}

// Names match whole: the SFTP daemons are not the FTP server.
TEST_F(FtpTest, RunningTestsMatchWholeNames)
{
    // These three processes only resemble the FTP server by name. None of them counts, while
    // "/usr/sbin/ftpd -D" below does, so a path before the program name still matches.
    Sleeper sftpd({"sftpd"}, "/var/run/sftpd.pid");
    Sleeper script({"S99ftpd.sh"}, "/var/run/script.pid");
    Sleeper tenvftpd({"/usr/bin/tenvftpd"}, "/var/run/tenvftpd.pid");
    // While runftpd is unset the answer is 0, whatever runs.
    EXPECT_EQ(TENVServiceFtpIsRunning(), 0);  // FTP off
    Setting("runftpd", "yes");
    EXPECT_EQ(TENVServiceFtpIsRunning(), 0);
    {
        // The inner scope ends this process before the SFTP checks begin.
        Sleeper ftpd({"/usr/sbin/ftpd", "-D"}, "/var/run/ftpd.pid");
        EXPECT_EQ(TENVServiceFtpIsRunning(), 1);
    }

    EXPECT_EQ(TENVSftpIsRunning(), 0);  // SFTP off
    Setting("runsftp", "yes");
    EXPECT_EQ(TENVSftpIsRunning(), 0);  // port 22: the SSH daemon serves it
    {
        // A process titled as the SSH listener counts while the SFTP port is 22.
        Sleeper sshd({"sshd: /usr/sbin/sshd -D [listener]"}, "/var/run/sshd.pid");
        EXPECT_EQ(TENVSftpIsRunning(), 1);
    }
    // The sshd process has ended by now. On port 2222 the plain "sftpd" process, alive since the
    // start, is what gives 1.
    Setting("sftpPort", "2222");
    EXPECT_EQ(TENVSftpIsRunning(), 1);
}

// Any user may title a process as a daemon: the daemons run as root, and a
// user's process of their titles runs none of them.
TEST_F(FtpTest, UsersProcessesTitledAsTheDaemonsAreNotThem)
{
    // Each process runs under an ordinary user. With both services switched on, neither check
    // counts them, whether the SFTP port is 22 or 2222.
    qvxtest::UserProcess ftpd("ftpd");
    qvxtest::UserProcess sftpd("sftpd: eve [internal-sftp]");
    qvxtest::UserProcess sshd("sshd: eve@notty");
    Setting("runftpd", "yes");
    Setting("runsftp", "yes");
    EXPECT_EQ(TENVServiceFtpIsRunning(), 0);
    EXPECT_EQ(TENVSftpIsRunning(), 0);
    Setting("sftpPort", "2222");
    EXPECT_EQ(TENVSftpIsRunning(), 0);
}

TEST_F(FtpTest, SftpActions)
{
    // On port 22 a reload goes through "tenvsshdutils --hup sftpd", which is the first recorded
    // tool call. On 2222 it sends HUP straight to the session process and leaves the bare "sftpd"
    // process alone.
    EXPECT_EQ(TENVSftpServiceAction(0), 0);  // port 22
    Setting("sftpPort", "2222");
    Sleeper session({"sftpd: alice [internal-sftp]"}, "/var/run/session.pid");
    Sleeper daemon({"sftpd"}, "/var/run/sftpd.pid");
    EXPECT_EQ(TENVSftpServiceAction(0), 0);
    EXPECT_EQ(session.Signals(), Strings{"HUP"});
    EXPECT_TRUE(daemon.Signals().empty());

    // Actions 1, 2 and 3 run the SFTP script with start, stop and restart. Action 4 fails with -1
    // and runs nothing.
    for (int action : {1, 2, 3}) {
        EXPECT_EQ(TENVSftpServiceAction(action), 0);
    }
    EXPECT_EQ(TENVSftpServiceAction(4), -1);
    EXPECT_EQ(ToolCallOrder(),
              (Strings{"tenvsshdutils --hup sftpd", "S99sftpd.sh start", "S99sftpd.sh stop", "S99sftpd.sh restart"}));

    // Once tenvsshdutils exits with 1, a port-22 reload fails with -1.
    SetToolAnswer("tenvsshdutils", "", 1);
    Setting("sftpPort", "22");
    EXPECT_EQ(TENVSftpServiceAction(0), -1);
}

TEST_F(FtpTest, ApplySwitchesAndRunsTheScript)
{
    // Apply(1) and Apply(0) switch the flag and each runs the FTP script once. Apply(2) fails with
    // -1 and error code 0x0D00, runs no script, and leaves the flag off.
    EXPECT_EQ(TENVServiceFtpIsEnabled(), 0);
    EXPECT_EQ(TENVServiceFtpApply(1), 0);
    EXPECT_EQ(TENVServiceFtpIsEnabled(), 1);
    EXPECT_EQ(TENVServiceFtpApply(0), 0);
    EXPECT_EQ(TENVServiceFtpIsEnabled(), 0);
    EXPECT_EQ(TENVServiceFtpApply(2), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    EXPECT_EQ(ToolCallOrder(), (Strings{"S99ftpd.sh start", "S99ftpd.sh stop"}));
}

}  // namespace
