// Service control: which start-up scripts run in which order for a mask and
// an action, which daemons get signals, and the result word.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/conf.h"
#include "core/err.h"
#include "lock_holder.h"
#include "services/afp.h"
#include "services/net_service.h"
#include "services/usbcopy.h"
#include "settings.h"
#include "sleeper.h"
#include "user_process.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::Default;
using qvxtest::Setting;
using qvxtest::Sleeper;
using Calls = std::vector<std::string>;

// A script's answer: exit status for one argument.
void ScriptExits(const char* script, const char* arg, int status)
{
    // The script exits with this status only when given this argument, so other calls to it keep
    // their usual answer.
    ApplianceTest::SetToolAnswer(script, "", status, arg);
}

// The group's start is the exact reverse of its stop. A restart stops the upper four, restarts
// both databases in place, then starts the four again in start order.
const Calls kGroupStop = {"S82surveillance.sh stop", "S86tenvkvr.sh stop", "S66tenvindexd.sh stop",
                          "S23tenvlogd.sh stop",     "S20pgsql.sh stop",   "S21mysql.sh stop"};
const Calls kGroupStart = {"S20pgsql.sh start",      "S21mysql.sh start",   "S23tenvlogd.sh start",
                           "S66tenvindexd.sh start", "S86tenvkvr.sh start", "S82surveillance.sh start"};
const Calls kGroupRestart = {"S82surveillance.sh stop", "S86tenvkvr.sh stop",     "S66tenvindexd.sh stop",
                             "S23tenvlogd.sh stop",     "S20pgsql.sh restart",    "S21mysql.sh restart",
                             "S23tenvlogd.sh start",    "S66tenvindexd.sh start", "S86tenvkvr.sh start",
                             "S82surveillance.sh start"};
// These six bits are earned by the group as a whole, whatever subset of its members the mask
// names.
constexpr int kGroupBits = 0x10000 | 0x100 | 0x2000 | 0x200000 | 0x20 | 0x10;

class NetServiceTest : public ApplianceTest {};

TEST_F(NetServiceTest, ScriptsRunInTableOrderAndEarnTheirBits)
{
    // changeFlags -1 passes no change record. calls is the exact order of script runs, and err is
    // checked only when it is not negative.
    struct Case {
        const char* name;
        uint32_t mask;
        int action;
        int changeFlags;  // -1: no change record
        std::function<void()> setup;
        int result;
        Calls calls;
        int err = -1;  // the error code afterwards, when it matters
    };
    // Mask 0 fails with 0x0D00 unless a record with nonzero flags is given. Flags 2 reach AFP, SMB
    // and avahi; flags 1 also restart the relay and iSCSI. A failed start still earns its bit, but
    // a failed stop or a restart whose start fails earns none. Reloading daemons that have no
    // reload earns nothing and runs nothing. FTP starts only while runftpd is on but stops
    // regardless.
    const Case cases[] = {
        {"mask 0 without a record", 0, 3, -1, {}, -1, {}, 0x0D00},
        {"mask 0 with flags 0", 0, 3, 0, {}, -1, {}, 0x0D00},
        {"host name changed: AFP, SMB and avahi",
         0,
         3,
         2,
         {},
         0x1 | 0x4 | 0x80000,
         {"S81atalk.sh stop", "S81atalk.sh start", "S80samba.sh stop", "S80samba.sh start", "S99avahi.sh restart"}},
        {"address changed: also the relay daemon and the iSCSI target",
         0,
         3,
         1,
         {},
         0x1 | 0x4 | 0x80000 | 0x100000 | 0x400000,
         {"S81atalk.sh stop", "S81atalk.sh start", "S80samba.sh stop", "S80samba.sh start", "S99avahi.sh restart",
          "S13tenvrelayd.sh restart", "S78iscsitrg.sh restart"}},
        {"media server only inside the group", 0x22, 2, -1, {}, kGroupBits, kGroupStart},
        {"the group takes over its members' bits",
         0x20 | 0x2 | 0x800 | 0x1000 | 0x200 | 0x2000,
         1,
         -1,
         {},
         kGroupBits,
         kGroupStop},
        {"group restart", 0x20, 3, -1, {}, kGroupBits, kGroupRestart},
        {"group reload restarts it", 0x20, 4, -1, {}, kGroupBits, kGroupRestart},
        {"reload of daemons without one",
         0x80 | 0x4000 | 0x20000 | 0x80000 | 0x100000 | 0x800000 | 0x2000000,
         4,
         -1,
         {},
         0,
         {}},
        {"NFS reload without [nfsd]", 0x8000, 4, -1, {}, 0x40000, {}},
        {"AFP stop exiting 1", 0x1, 1, -1, [] { ScriptExits("S81atalk.sh", "stop", 1); }, 0, {"S81atalk.sh stop"}},
        {"AFP start counts even when it fails",
         0x1,
         2,
         -1,
         [] { ScriptExits("S81atalk.sh", "start", 1); },
         0x1,
         {"S81atalk.sh start"}},
        {"AFP restart whose start fails",
         0x1,
         3,
         -1,
         [] { ScriptExits("S81atalk.sh", "start", 1); },
         0,
         {"S81atalk.sh stop", "S81atalk.sh start"}},
        {"action 5", 0x800, 5, -1, {}, 0, {}},
        {"bits 11 and 9 run nothing", 0x800 | 0x200, 1, -1, {}, 0x1000 | 0x40, {}},
        {"bit 9 earns nothing on restart", 0x800 | 0x200, 3, -1, {}, 0x1000, {}},
        {"media server and index reload by restart",
         0x2 | 0x1000,
         4,
         -1,
         {},
         0x100 | 0x2000,
         {"S86tenvkvr.sh restart", "S66tenvindexd.sh restart"}},
        {"printing reload: either script ok",
         0x400,
         4,
         -1,
         [] { ScriptExits("S55cupsd.sh", "reload", 1); },
         0x800,
         {"S55cupsd.sh reload", "S56gcpd.sh reload"}},
        {"printing: both fail",
         0x400,
         2,
         -1,
         [] {
             // Every call to either printing script fails. Both still run, and the result is 0.
             SetToolAnswer("S55cupsd.sh", "", 1);
             SetToolAnswer("S56gcpd.sh", "", 1);
         },
         0,
         {"S55cupsd.sh start", "S56gcpd.sh start"}},
        {"cron, thumbnails, surveillance restart as stop then start",
         0x8 | 0x80 | 0x2000,
         3,
         -1,
         {},
         0x4000 | 0x8000 | 0x10000,
         {"S04crond.sh stop", "S04crond.sh start", "S77tenvmkthumbd.sh stop", "S77tenvmkthumbd.sh start",
          "S82surveillance.sh stop", "S82surveillance.sh start"}},
        {"cron reload without a pid file", 0x8, 4, -1, {}, 0, {}},
        {"log daemon needs exit 0, relay reloads by hup",
         0x80000 | 0x40000,
         2,
         -1,
         [] { ScriptExits("S23tenvlogd.sh", "start", 1); },
         0x100000,
         {"S13tenvrelayd.sh start", "S23tenvlogd.sh start"}},
        {"relay reload", 0x40000, 4, -1, {}, 0x100000, {"S13tenvrelayd.sh hup"}},
        {"SMB stop", 0x4, 1, -1, {}, 0x4, {"S80samba.sh stop"}},
        {"FTP start while off", 0x10, 2, -1, {}, 0, {}},
        {"FTP start while on", 0x10, 2, -1, [] { Setting("runftpd", "yes"); }, 0x8, {"S99ftpd.sh start"}},
        {"FTP stop", 0x10, 1, -1, {}, 0x8, {"S99ftpd.sh stop"}},
        {"SFTP by its own codes", 0x4000000, 3, -1, {}, 0x10000000, {"S99sftpd.sh restart"}},
        {"network backup stop",
         0x100,
         1,
         -1,
         [] {
             // A network backup stop first cancels the backup tasks, then stops rsyncd, the backup
             // daemon and sshd. Start while off and restart run nothing and earn nothing.
             Setting("runnetbkp", "yes");
             Default("supportssh", "yes");
         },
         0x80,
         {"backup_taskcancel_all", "S84rsyncd.sh stop", "S85tenvnetbkpd.sh stop", "S95sshd.sh stop"}},
        {"network backup start while off", 0x100, 2, -1, {}, 0, {}},
        {"network backup restart does nothing", 0x100, 3, -1, [] { Setting("runnetbkp", "yes"); }, 0, {}},
        {"web servers",
         0x80000000 | 0x40 | 0x400000,
         3,
         -1,
         {},
         0x200,
         {"S97apache-sys.sh restart", "S97apache-user.sh restart", "S97apache-webdav.sh restart"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset clears settings and recorded tool calls, so each case sees only its own script
        // runs.
        ResetAppliance();
        if (c.setup) {
            c.setup();
        }
        TENV_NET_SERVICE_CHANGE change{};
        // A record with zero flags and no record at all are different inputs, as the two mask-0
        // cases show.
        change.flags = c.changeFlags < 0 ? 0 : static_cast<uint32_t>(c.changeFlags);
        EXPECT_EQ(TLIBNetService(c.mask, c.action, c.changeFlags < 0 ? nullptr : &change), c.result);
        if (c.err >= 0) {
            EXPECT_EQ(TLIBCErrGet(), c.err);
        }
        EXPECT_EQ(ToolCallOrder(), c.calls);
        // After every call, failures included, another holder must be able to take the
        // service-manager lock without waiting.
        EXPECT_TRUE(qvxtest::FreeForOthers(TLIBC_LOCK_SRVMGR | LOCK_EX | LOCK_NB));
    }
}

// The file services reload through signals: each daemon gets its HUP, and
// processes that only look alike get nothing.
TEST_F(NetServiceTest, FileServicesReloadSignalsEachDaemon)
{
    // The 0x40000 bit is the one an NFS reload earns in the table above. SFTP on port 22 reloads
    // through tenvsshdutils, which is why it is the only recorded tool call.
    WriteFile(TENV_AFP_CONF, "- -tcp -noddp -uamlist uams_dhx.so\n");
    Setting("runafp", "yes");
    Setting("runsamba", "yes");
    Setting("runftpd", "yes");
    Setting("runsftp", "yes");
    WriteFile("/tmp/webfm/u1.webfm.domain.validshare", "");
    WriteFile("/tmp/webfm/keep", "");
    Sleeper afpd({"afpd"}, "/var/run/afpd.pid");
    Sleeper papd({"papd"}, "/var/run/papd.pid");
    Sleeper nmbd({"nmbd"}, "/var/run/nmbd.pid");
    Sleeper smbd({"/usr/sbin/smbd", "-D"}, "/var/run/smbd.pid");
    Sleeper ftpd({"ftpd"}, "/var/run/ftpd.pid");
    Sleeper sftpd({"sftpd"}, "/var/run/sftpd.pid");
    Sleeper tenvftpd({"tenvftpd"}, "/var/run/tenvftpd.pid");

    EXPECT_EQ(TENVFileServicesReload(), 0x1 | 0x4 | 0x8 | 0x40000 | 0x10000000);
    EXPECT_EQ(ToolCallOrder(), (Calls{"tenvsshdutils --hup sftpd"}));
    const std::vector<std::string> hup{"HUP"};
    EXPECT_EQ(afpd.Signals(), hup);
    EXPECT_EQ(papd.Signals(), hup);
    EXPECT_EQ(nmbd.Signals(), hup);
    EXPECT_EQ(smbd.Signals(), hup);
    EXPECT_EQ(ftpd.Signals(), hup);
    EXPECT_TRUE(sftpd.Signals().empty());
    EXPECT_TRUE(tenvftpd.Signals().empty());
    // The cached domain-share file goes, while the other file in /tmp/webfm stays.
    EXPECT_FALSE(PathExists("/tmp/webfm/u1.webfm.domain.validshare"));
    EXPECT_TRUE(PathExists("/tmp/webfm/keep"));
}

TEST_F(NetServiceTest, ReloadsWithoutTheirConditionsSignalNothing)
{
    // AFP without a transport, SMB switched off, FTP switched off.
    WriteFile(TENV_AFP_CONF, "- -notcp -noddp\n");
    // AFP with no transport, SMB and FTP both off: the reload earns no bit and signals no process.
    Setting("runafp", "yes");
    Sleeper afpd({"afpd"}, "/var/run/afpd.pid");
    Sleeper smbd({"smbd"}, "/var/run/smbd.pid");
    Sleeper ftpd({"ftpd"}, "/var/run/ftpd.pid");
    EXPECT_EQ(TLIBNetService(0x1 | 0x4 | 0x10, 4, nullptr), 0);
    EXPECT_TRUE(afpd.Signals().empty());
    EXPECT_TRUE(smbd.Signals().empty());
    EXPECT_TRUE(ftpd.Signals().empty());
}

// The FTP and AFP reloads signal daemons by name: a user's processes of those
// names (any user can start one) are no daemons, and earn no reload.
TEST_F(NetServiceTest, UsersProcessesNamedAsDaemonsEarnNoReload)
{
    WriteFile(TENV_AFP_CONF, "- -tcp -noddp\n");
    Setting("runafp", "yes");
    Setting("runftpd", "yes");
    Sleeper afpd({"afpd"}, "/var/run/afpd.pid");
    // Named in the kernel too, as a copy of a program under the daemon's
    // name would be.
    qvxtest::UserProcess papd("papd", false, 1000, "papd");
    qvxtest::UserProcess ftpd("ftpd", false, 1000, "ftpd");
    // The result is 0, so neither bit is earned, yet the real afpd still gets its HUP.
    EXPECT_EQ(TLIBNetService(0x1 | 0x10, 4, nullptr), 0);
    EXPECT_EQ(afpd.Signals(), std::vector<std::string>{"HUP"});
}

// Pid files outlive their daemons and pids are reused: a signal through a pid
// file reaches only a live process of the daemon's own program, never the
// caller, never init, never a group ("0") or every process ("-1"). Anything
// else is a daemon that does not run, and the caller answers as it does for
// one.
TEST_F(NetServiceTest, PidFileSignalsReachOnlyTheDaemonItNames)
{
    // Samba on lets the smbd reload try its pid file, and the usbcopy default lets the scemd
    // notice be sent.
    Setting("runsamba", "yes");
    Default("usbcopy", "yes");
    Sleeper bystander({"bystander"}, "/var/run/bystander.pid");
    // The child exits at once and is reaped, leaving a pid that names no process.
    pid_t dead = fork();
    if (dead == 0) {
        _exit(0);
    }
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string otherPid = std::to_string(bystander.pid());
    // Each content is a pid file that must lead to no signal. They cover the test's own pid, a
    // live process of another program, a dead pid, -1, 0, 1, text, an empty file, a leading space
    // and digits with trailing text.
    const std::vector<std::string> contents = {
        std::to_string(getpid()) + "\n",
        otherPid + "\n",
        std::to_string(dead) + "\n",
        "-1\n",
        "0\n",
        "1\n",
        "garbage\n",
        "",
        " 12\n",
        otherPid + "abc\n",
    };
    // sent and notSent are what each call returns when the signal lands and when it does not.
    // scemd notification answers 0 and -1; the service calls answer with their bit or 0.
    struct Caller {
        const char* pidFile;
        std::vector<std::string> daemon;  // the command line of the right one
        std::function<int()> call;
        int sent, notSent;
        const char* sig;
    } callers[] = {
        // The web servers run one program: its own name, or the pid file's.
        {"/var/run/httpd-sys.pid",
         {"/usr/sbin/httpd", "-f", "sys.conf"},
         [] { return TLIBNetService(0x80000000, 4, nullptr); },
         0x200,
         0,
         "HUP"},
        {"/var/run/httpd-webdav.pid",
         {"httpd-webdav"},
         [] { return TLIBNetService(0x400000, 4, nullptr); },
         0x200,
         0,
         "HUP"},
        {"/var/run/crond.pid", {"crond"}, [] { return TLIBNetService(0x8, 4, nullptr); }, 0x4000, 0, "HUP"},
        {"/var/run/smbd.pid", {"/usr/sbin/smbd", "-D"}, [] { return TLIBNetService(0x4, 4, nullptr); }, 0x4, 0, "HUP"},
        {"/var/run/scemd.pid", {"scemd"}, [] { return USBCopyNotifyScemd(SIGUSR1); }, 0, -1, "USR1"},
    };
    for (const Caller& c : callers) {
        SCOPED_TRACE(c.pidFile);
        for (const std::string& content : contents) {
            SCOPED_TRACE(content);
            WriteFile(c.pidFile, content);
            EXPECT_EQ(c.call(), c.notSent);
        }
        // Only once a process of the right program owns the pid file does the call earn its bit
        // and deliver exactly one signal.
        Sleeper daemon(c.daemon, c.pidFile);
        EXPECT_EQ(c.call(), c.sent);
        EXPECT_EQ(daemon.Signals(), std::vector<std::string>{c.sig});
    }
    // Across all fifty attempts the bystander receives nothing.
    EXPECT_TRUE(bystander.Signals().empty());
    // Each call that met the other program's pid said so, once.
    const std::string text = SyslogText();
    const std::string said = "names pid " + otherPid + ", a process of another program";
    size_t times = 0;
    // Only the bare bystander pid yields the message. With five callers that is five matches, so
    // the "abc" variant never gives it.
    for (size_t at = text.find(said); at != std::string::npos; at = text.find(said, at + 1)) {
        times++;
    }
    EXPECT_EQ(times, std::size(callers)) << text;
}

TEST_F(NetServiceTest, NfsReloadExportsWhileTheServerThreadsRun)
{
    // A process named "nfsd-helper" is not "[nfsd]": the reload still earns 0x40000 but runs no
    // exportfs. With "[nfsd]" running, it runs "exportfs -ar".
    Sleeper notNfsd({"nfsd-helper"}, "/var/run/nfsd-helper.pid");
    EXPECT_EQ(TLIBNetService(0x8000, 4, nullptr), 0x40000);
    EXPECT_TRUE(ToolCalls("exportfs").empty());

    Sleeper nfsd({"[nfsd]"}, "/var/run/nfsd.pid");
    EXPECT_EQ(TLIBNetService(0x8000, 4, nullptr), 0x40000);
    EXPECT_EQ(ToolCalls("exportfs"), (Calls{"-ar"}));
}

// An FTP restart stops the FTP server only, never the SFTP daemons.
TEST_F(NetServiceTest, FtpRestartStopsOnlyTheFtpServer)
{
    Setting("runftpd", "yes");
    Sleeper ftpd({"/usr/sbin/ftpd", "-D"}, "/var/run/ftpd.pid");
    Sleeper sftpd({"sftpd: alice [internal-sftp]"}, "/var/run/sftpd.pid");
    Sleeper script({"S99ftpd.sh"}, "/var/run/script.pid");
    // The restart ends the running ftpd itself and then runs only the start script; no stop script
    // is called.
    EXPECT_EQ(TLIBNetService(0x10, 3, nullptr), 0x8);
    EXPECT_EQ(ToolCallOrder(), (Calls{"S99ftpd.sh start"}));
    EXPECT_TRUE(ftpd.Ended());
    EXPECT_TRUE(sftpd.Signals().empty());
    EXPECT_TRUE(script.Signals().empty());
}

TEST_F(NetServiceTest, SmbCacheOfDomainSharesGoesExceptOnStop)
{
    // The cache file is recreated before each action, so each action is judged alone. Only action
    // 1 keeps it.
    for (int action : {1, 2, 3, 4}) {
        SCOPED_TRACE(action);
        WriteFile("/tmp/webfm/u1.webfm.domain.validshare", "");
        TLIBNetService(0x4, action, nullptr);
        EXPECT_EQ(PathExists("/tmp/webfm/u1.webfm.domain.validshare"), action == 1);
    }
}

TEST_F(NetServiceTest, RecoveryMarksGoOnStopOnly)
{
    // Starting this mask keeps both recovery marks, while stopping it removes both, and each call
    // returns 0.
    WriteFile("/tmp/do_recover.chk", "");
    WriteFile("/tmp/do_recover_status.chk", "");
    EXPECT_EQ(TLIBNetService(0x10000, 2, nullptr), 0);
    EXPECT_TRUE(PathExists("/tmp/do_recover.chk"));
    EXPECT_EQ(TLIBNetService(0x10000, 1, nullptr), 0);
    EXPECT_FALSE(PathExists("/tmp/do_recover.chk"));
    EXPECT_FALSE(PathExists("/tmp/do_recover_status.chk"));
}

TEST_F(NetServiceTest, ServiceManagerLockHeldElsewhere)
{
    // While another holder keeps the lock, the call waits at least four seconds. It then fails
    // with -1 and code 0x0400 and runs no script.
    qvxtest::Holder other(TLIBC_LOCK_SRVMGR | LOCK_EX | LOCK_NB);
    ASSERT_EQ(other.rc(), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TLIBNetService(0x1, 2, nullptr), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(TLIBCErrGet(), 0x0400);
    EXPECT_TRUE(ToolCallOrder().empty());
}

// A plug-in that records its phase and arguments.
const char kPlugin[] =
    "#!/bin/sh\n"
    "if [ \"$1\" = --sdk-mod-ver ]; then echo 1.0; exit 0; fi\n"
    "echo \"$1 ip=$SERVICE_IP_CHANGE host=$SERVICE_HOSTNAME_CHANGE mtu=$SERVICE_MTU_CHANGE "
    "action=$SERVICE_DAEMON_ACTION result=$RESULT\" >> /tmp/service.plugin\n"
    "exit ${QVX_PLUGIN_EXIT:-0}\n";

TEST_F(NetServiceTest, PluginsSeeTheChangeBeforeAndTheResultAfter)
{
    // The plug-in runs with --pre before the scripts and --post after them. 524293 is 0x80005, the
    // same word the call returns. host=1 comes from flags 2, and ip stays 0.
    WriteFile("/usr/libexec/service/record", kPlugin, 0755);
    TENV_NET_SERVICE_CHANGE change{};
    change.flags = 2;
    EXPECT_EQ(TLIBNetService(0x20000, 2, &change), 0x1 | 0x4 | 0x80000);
    EXPECT_EQ(ReadFile("/tmp/service.plugin"),
              "--pre ip=0 host=1 mtu=0 action=2 result=0\n"
              "--post ip=0 host=1 mtu=0 action=2 result=524293\n");
    // Without a change record no plug-in runs.
    WriteFile("/tmp/service.plugin", "");
    // Without a record the same mask earns only 0x80000, and no plug-in runs.
    EXPECT_EQ(TLIBNetService(0x20000, 2, nullptr), 0x80000);
    EXPECT_EQ(ReadFile("/tmp/service.plugin"), "");
}

TEST_F(NetServiceTest, AFailingPluginChangesNeitherResultNorErrorCode)
{
    TENV_NET_SERVICE_CHANGE change{};
    change.flags = 1;
    // A failing relay stop gives the baseline run a failing script of its own. The plug-in that
    // exits with 3 must then leave both the result and the error code equal to that baseline.
    ScriptExits("S13tenvrelayd.sh", "stop", 1);
    int clean = TLIBNetService(0x8000, 1, &change);
    int cleanErr = TLIBCErrGet();
    WriteFile("/usr/libexec/service/fails",
              "#!/bin/sh\nif [ \"$1\" = --sdk-mod-ver ]; then echo 1.0; exit 0; fi\nexit 3\n", 0755);
    EXPECT_EQ(TLIBNetService(0x8000, 1, &change), clean);
    EXPECT_EQ(TLIBCErrGet(), cleanErr);
    EXPECT_TRUE(qvxtest::FreeForOthers(TLIBC_LOCK_SRVMGR | LOCK_EX | LOCK_NB));
}

}  // namespace
