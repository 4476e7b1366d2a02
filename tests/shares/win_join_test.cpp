// Joining a domain and returning to a workgroup, against the sim's fake
// domain tools, start-up scripts and plug-in folders.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "appliance.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "shares/user.h"
#include "shares/win.h"
#include "sleeper.h"
#include "kdouble.h"
#include "shares/share_set.h"
#include "shares_fixture.h"
#include "users_fixture.h"

namespace {

using Calls = std::vector<std::string>;
using qvxtest::KDouble;

const char* const kPassword = "p'a\"ss w;o%rd";
const char* const kSecret = "ss w;o";  // a part of the password no other text holds
const char* const kEvents = "/tmp/dirsvs.events";

const std::string kWorkgroupConf =
    "[global]\n\tworkgroup=HOME\n\tsecurity=user\n\tserver string=NAS\n\t;wins server=192.0.2.9\n";
const std::string kNss = "passwd: files\nshadow: files\ngroup: files\nhosts: files dns\n";

// A plug-in of the event that records its phase and arguments.
std::string Plugin(const char* event)
{
    return std::string("#!/bin/sh\nif [ \"$1\" = --sdk-mod-ver ]; then echo 1.0; exit 0; fi\n") + "echo \"" + event +
           " $1 TYPE=$TYPE DOMAIN=$DOMAIN RESULT=$RESULT\" >> " + kEvents + "\n";
}

TENV_WIN_JOIN Request(int bJoin, const char* domain, const char* user = "admin", const char* password = kPassword)
{
    TENV_WIN_JOIN r{};
    r.bJoin = bJoin;
    r.szDomain = domain;
    r.szUser = user;
    r.szPassword = password;
    return r;
}

class WinJoinTest : public qvxtest::UsersTest {
protected:
    void SetUp() override
    {
        UsersTest::SetUp();
        Prepare();
    }
    // A workgroup member with file sharing on, domain lists of an earlier
    // domain and plug-ins that record the "dirsvs" events.
    static void Prepare()
    {
        WriteAccounts();
        WriteFile("/etc/tenvinfo.conf", "runsamba=yes\n");
        WriteFile("/etc/nsswitch.conf", kNss);
        WriteFile(TENV_DOMAIN_USER_LIST, "HOME\\old:1\n");
        WriteFile(TENV_WIN_WORKGROUP_FILE, "Workgroup: HOME\n");
        WriteFile(TENV_WIN_CANNOT_CONNECT_DC, "");
        WriteFile("/usr/libexec/dirsvs_join/record", Plugin("join"), 0755);
        WriteFile("/usr/libexec/dirsvs_leave/record", Plugin("leave"), 0755);
        WriteFile(TENV_SMB_CONF, kWorkgroupConf);
    }
    static void Fresh()
    {
        ResetAppliance();
        Prepare();
    }
    // The domain's SID, as the domain tool tells it for name.
    static void Sid(const std::string& name, const std::string& sid)
    {
        SetToolAnswer("wbinfo", "Name : X\nSID : " + sid + "\n", 0, "-D " + name);
    }
    // A member of an ADS domain with a password server.
    static void DomainMember(const std::string& realm, const std::string& sid)
    {
        WriteFile(TENV_SMB_CONF, "[global]\n\tworkgroup=OLD\n\tsecurity=ads\n\trealm=" + realm +
                                     "\n\tpassword server=dc0\n\tserver string=NAS\n");
        if (!sid.empty()) {
            Sid(realm, sid);
        } else {
            SetToolAnswer("wbinfo", "", 1, "-D " + realm);  // the domain no longer answers
        }
    }
    // A key of the progress file ("-" when absent).
    static std::string State(const std::string& key)
    {
        const std::string text = "\n" + ReadFile(TENV_WIN_STATE_FILE);
        size_t at = text.find("\n" + key + "=");
        if (at == std::string::npos) {
            return "-";
        }
        at += key.size() + 2;
        return text.substr(at, text.find('\n', at) - at);
    }
    static Calls Samba() { return ToolCalls("S80samba.sh"); }
    // The share configuration as its readers take it: the lines of [global]
    // in the order of their text (the section editor writes its keys in an
    // order of its own), then the sections after it as they stand.
    static std::string SmbConf()
    {
        const std::string text = ReadFile(TENV_SMB_CONF);
        const size_t begin = text.find("[global]\n");
        if (begin == std::string::npos) {
            return text;
        }
        size_t end = text.find("\n[", begin);
        end = end == std::string::npos ? text.size() : end + 1;
        std::vector<std::string> lines;
        for (size_t at = begin + 9; at < end;) {
            const size_t nl = text.find('\n', at);
            lines.push_back(text.substr(at, nl - at + 1));
            at = nl + 1;
        }
        std::sort(lines.begin(), lines.end());
        std::string out = text.substr(0, begin + 9);
        for (const std::string& line : lines) {
            out += line;
        }
        return out + text.substr(end);
    }
    // The files a failed call must leave as they were.
    static std::string Files()
    {
        std::string out = std::string(TENV_SMB_CONF) + ":\n" + SmbConf();
        for (const char* f :
             {"/etc/nsswitch.conf", TENV_WIN_WORKGROUP_FILE, TENV_DOMAIN_USER_LIST, TENV_DOMAIN_GROUP_LIST}) {
            out += std::string(f) + (PathExists(f) ? ":\n" + ReadFile(f) : " missing\n");
        }
        return out;
    }
    // Every argument the domain tools were given that begins with '-' is one
    // of their options: no value reached one as an option.
    static void NoValueAsAnOption()
    {
        const std::set<std::string> options = {"-U", "-s", "-S", "-w", "-I", "-A", "-P", "-D", "-u", "-g"};
        for (const char* tool : {"net", "nmblookup", "kinit", "tenvsyncdctime", "tenvdctest", "wbinfo"}) {
            for (const std::vector<std::string>& argv : ToolArgvs(tool)) {
                for (const std::string& arg : argv) {
                    EXPECT_TRUE(arg.empty() || arg[0] != '-' || options.count(arg) == 1 ||
                                arg.compare(0, 9, "--domain=") == 0)
                        << tool << " " << arg;
                }
            }
        }
    }
    // Waits (bounded) until the detached controller test has run.
    static Calls DcTestCalls()
    {
        WaitJobs();
        return WaitToolCalls("tenvdctest");
    }
    // No password in any tool's arguments, in the progress file or the log.
    static void NoSecretShown()
    {
        EXPECT_EQ(ReadFile("/.qvx-sim/calls/order").find(kSecret), std::string::npos);
        EXPECT_EQ(ReadFile(TENV_WIN_STATE_FILE).find(kSecret), std::string::npos);
        EXPECT_EQ(SyslogText().find(kSecret), std::string::npos);
    }
};

// A TCP listener on port 445 of a loopback address of its own, so that no
// other test run meets it. The appliance shares this machine's network with
// every other run, and its pids (a namespace of its own) are those of the
// others: the address is the first free one after a place drawn from the
// appliance's own random name.
class SmbPort {
public:
    SmbPort()
    {
        const char* sim = getenv("QVX_SIM_ID");
        const size_t start = std::hash<std::string>{}(sim != nullptr ? sim : "");
        int err = 0;
        for (size_t i = 0; i < 4096; ++i) {
            const size_t n = (start + i) & 0x7fff;
            addr_ = "127.44." + std::to_string(n >> 7) + "." + std::to_string(((n & 0x7f) << 1) | 1);
            fd_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(445);
            inet_pton(AF_INET, addr_.c_str(), &sa.sin_addr);
            int on = 1;
            setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
            err = bind(fd_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 ? 0 : errno;
            if (err != EADDRINUSE) {
                break;
            }
        }
        EXPECT_EQ(err, 0) << addr_ << ": " << strerror(err);
        EXPECT_EQ(listen(fd_.get(), 4), 0);
    }
    const std::string& addr() const { return addr_; }

private:
    std::string addr_;
    qvx::Fd fd_;
};

// ---- Return to a workgroup ---------------------------------------------------

TEST_F(WinJoinTest, ReturnToWorkgroup)
{
    struct Case {
        const char* name;
        const char* sid;  // of the domain left; "" when it does not answer
        int bNoServiceRestart;
        Calls samba;
    };
    const Case cases[] = {
        // The migration's call: a domain that no longer answers is left all
        // the same, and the service is left alone.
        {"migration, domain gone", "", 1, {}},
        {"service restarted", "S-1-5-21-9", 0, {"stop", "start"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        DomainMember("OLD.COM", c.sid);
        TENV_WIN_JOIN r = Request(0, "WorkGroup", "", "");
        r.bNoServiceRestart = c.bNoServiceRestart;
        EXPECT_EQ(TENVWinJoin1(&r), 0);
        const std::string conf = ReadFile(TENV_SMB_CONF);
        for (const char* line :
             {"\tworkgroup=WORKGROUP\n", "\tsecurity=user\n", "\trealm=*\n", "\tserver string=NAS\n"}) {
            EXPECT_NE(conf.find(line), std::string::npos) << conf;
        }
        EXPECT_EQ(conf.find("password server"), std::string::npos) << conf;
        EXPECT_EQ(Samba(), c.samba);
        EXPECT_EQ(ReadFile("/etc/nsswitch.conf"), kNss);
        EXPECT_EQ(ReadFile(kEvents), "leave --post TYPE=domain DOMAIN=OLD.COM RESULT=0\n");
        EXPECT_NE(ReadFile("/etc/tenvinfo.conf").find("domainjoined=\"no\""), std::string::npos);
        EXPECT_EQ(State("TENVWinJoin1"), "success");
        EXPECT_FALSE(PathExists(TENV_WIN_CANNOT_CONNECT_DC));
        EXPECT_NE(ReadFile(TENV_SMB_CONF ".bak").find("security=ads"), std::string::npos);
        EXPECT_TRUE(ToolCalls("net").empty());  // no credentials, no lists
    }
}

// A request with the fields a join takes from the web form.
TENV_WIN_JOIN Fields(int bJoin, const char* domain, const char* user, const char* realm, const char* dc,
                     const char* netbios)
{
    TENV_WIN_JOIN r = Request(bJoin, domain, user);
    snprintf(r.szRealm, sizeof(r.szRealm), "%s", realm);
    snprintf(r.szDCName, sizeof(r.szDCName), "%s", dc);
    snprintf(r.szWorkgroup, sizeof(r.szWorkgroup), "%s", netbios);
    return r;
}

// Refusals: no file changed and the service untouched (a return's workgroup
// name is checked after the backups were made). A value a tool would read
// as an option, or a name that cannot be a workgroup (one with ',' would
// add names to "admin users"), is refused before anything runs.
TEST_F(WinJoinTest, RefusedRequests)
{
    struct Case {
        const char* name;
        TENV_WIN_JOIN req;
        const char* state;
        bool backups;
        int code = 0;  // the error code, when the request's values are refused
    };
    const char* const kInvalid = "Invalid workgroup name.";
    const Case cases[] = {
        {"slash", Request(0, "work/group"), kInvalid, true},
        {"asterisk", Request(0, "WORK*"), kInvalid, true},
        {"line end", Request(0, "WORK\n[homes]"), kInvalid, true},
        {"a return's NetBIOS name with ','", Fields(0, "HOME", "", "", "", "EX\\Domain Users,@EX"), kInvalid, true},
        {"no user", Request(0, "WORKGROUP", nullptr), "Error System.", false},
        {"no password", Request(1, "EXAMPLE.COM", "admin", nullptr), "Error System.", false},
        {"no domain", Request(1, nullptr), "Error System.", false},
        {"user", Fields(1, "example.com", "-c/tmp/cc", "", "", ""), "Error System.", false, 0x0D00},
        {"domain", Fields(1, "-EX", "admin", "", "", ""), "Error System.", false, 0x0D00},
        {"a return's domain", Fields(0, "-EX", "", "", "", ""), "Error System.", false, 0x0D00},
        {"realm", Fields(1, "example.com", "admin", "-x.example", "", ""), "Error System.", false, 0x0D00},
        {"controller", Fields(1, "example.com", "admin", "", "-l/etc", ""), "Error System.", false, 0x0D00},
        {"second controller", Fields(1, "example.com", "admin", "", "dc1,-s/etc/x", ""), "Error System.", false,
         0x0D00},
        {"NetBIOS name", Fields(1, "example.com", "admin", "", "", "-EX"), "Error System.", false, 0x0D00},
        {"NetBIOS name with ','", Fields(1, "example.com", "admin", "", "", "EX\\Domain Users,@EX"), kInvalid, false,
         0x0D00},
        {"dotless domain with ','", Fields(1, "EX,@EX", "admin", "", "", ""), kInvalid, false, 0x0D00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const std::string before = Files();
        EXPECT_EQ(TENVWinJoin1(&c.req), -1);
        if (c.code != 0) {
            EXPECT_EQ(TLIBCErrGet(), c.code);
        }
        EXPECT_EQ(Files(), before);
        EXPECT_EQ(State("winstate_error"), c.state);
        EXPECT_EQ(PathExists(TENV_SMB_CONF ".bak"), c.backups);
        EXPECT_TRUE(ToolCallOrder().empty());
        EXPECT_FALSE(PathExists(kEvents));
    }
    Fresh();
    EXPECT_EQ(TENVWinJoin1(nullptr), -1);
    EXPECT_EQ(State("winstate_error"), "Error System.");
}

// A failure after the service was stopped: the files back, the service
// started again.
TEST_F(WinJoinTest, ReturnFailuresRestore)
{
    struct Case {
        const char* name;
        std::function<void()> fault;
        Calls samba;
    };
    const Case cases[] = {
        {"name services", [] { WriteFile("/etc/nsswitch.conf", "hosts: files\n"); }, {"stop", "start"}},
        {"service start",
         [] {
             // The start-up script dies on "start" (as a crash would).
             WriteFile("/usr/tenv/etc/rc.d/S80samba.sh",
                       "#!/bin/bash\n. /.qvx-sim/fake.sh\nfake_record \"$@\"\n[ \"$1\" != start ] || kill -KILL $$\n",
                       0755);
         },
         {"stop", "start", "start"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        DomainMember("OLD.COM", "S-1-5-21-9");
        c.fault();
        const std::string before = Files();
        TENV_WIN_JOIN r = Request(0, "WORKGROUP");
        EXPECT_EQ(TENVWinJoin1(&r), -1);
        EXPECT_EQ(Files(), before);
        EXPECT_EQ(Samba(), c.samba);
        EXPECT_EQ(State("winstate_error"), "Error System.");
        EXPECT_FALSE(PathExists(kEvents));
        EXPECT_EQ(ReadFile("/etc/tenvinfo.conf").find("domainjoined"), std::string::npos);
    }
}

// ---- Join --------------------------------------------------------------------

TEST_F(WinJoinTest, Join)
{
    struct Case {
        const char* name;
        std::function<void()> before;  // the appliance's state before
        const char* domain;
        const char* workgroup;  // of the request
        std::string smbWorkgroup;
        const char* events;
        bool port = false;  // a controller just recorded, its port open
        long recorded = 0;  // seconds since the controller was recorded
    };
    const Case cases[] = {
        {"from a workgroup", [] {}, "example.com", "example", "EXAMPLE",
         "join --post TYPE=domain DOMAIN=EXAMPLE.COM RESULT=0\n", true},
        // No dots, no workgroup: the name is the workgroup.
        {"netbios name", [] {}, "example", "", "EXAMPLE", "join --post TYPE=domain DOMAIN=EXAMPLE.COM RESULT=0\n"},
        {"same domain again", [] { DomainMember("EXAMPLE.COM", "S-1-5-21-1"); }, "example.com", "EXAMPLE", "EXAMPLE",
         ""},
        // An old record: no port test, so no listener needed.
        {"from another domain", [] { DomainMember("OLD.COM", "S-1-5-21-9"); }, "example.com", "EXAMPLE", "EXAMPLE",
         "leave --post TYPE=domain DOMAIN=OLD.COM RESULT=0\njoin --post TYPE=domain DOMAIN=EXAMPLE.COM RESULT=0\n",
         false, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        qvxtest::Sleeper winbindd({"winbindd"}, TENV_WINBINDD_PID_FILE);
        c.before();
        Sid("EXAMPLE.COM", "S-1-5-21-1");
        std::unique_ptr<SmbPort> port;
        std::string dc = "192.0.2.1";  // nothing listens there
        if (c.port) {
            port = std::make_unique<SmbPort>();
            dc = port->addr();
        }
        if (c.port || c.recorded > 0) {
            WriteFile(TENV_WIN_DOMAIN_INFO_FILE,
                      "ads:dc_name=" + dc + "\nads:mtime=" + std::to_string(time(nullptr) - c.recorded) + "\n");
        }
        TENV_WIN_JOIN r = Request(1, c.domain);
        snprintf(r.szRealm, sizeof(r.szRealm), "example.com");
        snprintf(r.szWorkgroup, sizeof(r.szWorkgroup), "%s", c.workgroup);
        EXPECT_EQ(TENVWinJoin1(&r), 0);
        WaitJobs();
        const std::string conf = ReadFile(TENV_SMB_CONF);
        EXPECT_NE(conf.find("\tsecurity=ads\n"), std::string::npos) << conf;
        EXPECT_NE(conf.find("\trealm=EXAMPLE.COM\n"), std::string::npos) << conf;
        EXPECT_NE(conf.find("\tworkgroup=" + c.smbWorkgroup + "\n"), std::string::npos) << conf;
        EXPECT_EQ(Samba(), (Calls{"stop", "start", "bkptdb"}));
        EXPECT_EQ(ReadFile("/etc/nsswitch.conf"),
                  "passwd: files winbind ldap\nshadow: files winbind ldap\ngroup: files winbind ldap\nhosts: files "
                  "dns\n");
        EXPECT_EQ(ReadFile(kEvents), c.events);
        EXPECT_NE(ReadFile("/etc/tenvinfo.conf").find("domainjoined=\"yes\""), std::string::npos);
        EXPECT_EQ(State("TENVWinJoin1"), "success");
        EXPECT_FALSE(PathExists(TENV_WIN_CANNOT_CONNECT_DC));
        EXPECT_EQ(ReadFile(TENV_DOMAIN_USER_LIST ".bak"), "HOME\\old:1\n");
        // The credentials stored with the user alone on the command line.
        const Calls net = ToolCalls("net");
        const auto stored = std::find(net.begin(), net.end(), "setauthuser -U admin");
        ASSERT_NE(stored, net.end());
        EXPECT_EQ(ToolInputs("net")[static_cast<size_t>(stored - net.begin())], std::string(kPassword) + "\n");
        EXPECT_TRUE(ToolCalls("tenvdctest").empty());
        NoSecretShown();
    }
}

// A join that does not happen leaves the files as they were and the service
// running, and starts the controller test.
TEST_F(WinJoinTest, JoinFailuresRestore)
{
    struct Case {
        const char* name;
        std::function<void()> fault;
        const char* error;
    };
    const Case cases[] = {
        {"ads and rpc fail",
         [] {
             SetToolAnswer("net", "failed\n", 1, "ads join -U admin -s /usr/tenv/etc/smb.ads");
             SetToolAnswer("net", "failed\n", 1, "rpc join -U admin -s /usr/tenv/etc/smb.ads");
         },
         "join domain fail"},
        {"port 445 unreachable",
         [] {
             WriteFile(TENV_WIN_DOMAIN_INFO_FILE,
                       "ads:dc_name=127.45.0.1\nads:mtime=" + std::to_string(time(nullptr)) + "\n");
         },
         "445/tcp is unreachable for DC. Please check the network and firewall settings."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        c.fault();
        const std::string before = Files();
        TENV_WIN_JOIN r = Request(1, "example.com");
        snprintf(r.szRealm, sizeof(r.szRealm), "EXAMPLE.COM");
        snprintf(r.szWorkgroup, sizeof(r.szWorkgroup), "EXAMPLE");
        EXPECT_EQ(TENVWinJoin1(&r), -1);
        EXPECT_EQ(DcTestCalls(), (Calls{"EXAMPLE EXAMPLE.COM"}));
        EXPECT_EQ(Files(), before);
        EXPECT_TRUE(Samba().empty());
        EXPECT_EQ(State("winstate_error"), c.error);
        EXPECT_FALSE(PathExists(kEvents));
        EXPECT_TRUE(PathExists(TENV_WIN_CANNOT_CONNECT_DC));
        NoSecretShown();
    }
}

// A join fails long after it copied the share configuration (a controller
// that answers slowly, a wrong password): a share written meanwhile (a user
// taken off it) stays as written, as every share and [global] key the join
// does not write; the keys it writes are as they were.
TEST_F(WinJoinTest, AFailedJoinPutsBackOnlyItsOwnKeys)
{
    ASSERT_EQ(0, mkdir("/volume1/sec", 0777));
    WriteFile(TENV_SMB_CONF, kWorkgroupConf + qvxtest::SharesTest::Section("sec", "/volume1/sec"));
    for (int i = 1; i <= 2; ++i) {
        const std::string answer = "/.qvx-sim/answers/kinit/try" + std::to_string(i);
        ASSERT_TRUE(WriteFile(answer + ".out", "Preauthentication failed"));
        ASSERT_TRUE(WriteFile(answer + ".status", "1"));
    }
    SetToolAnswer("net", "failed\n", 1, "rpc join -U admin -s /usr/tenv/etc/smb.ads");
    KDouble::SetRules({"stop call=write path=/etc/krb5.conf"});
    fflush(nullptr);
    const pid_t join = fork();
    if (join == 0) {
        TENV_WIN_JOIN r = Fields(1, "example.com", "admin", "EXAMPLE.COM", "", "EXAMPLE");
        r.bNoServiceRestart = 1;
        _exit(TENVWinJoin1(&r) == -1 ? 0 : 1);
    }
    std::vector<int> stopped;
    for (int i = 0; i < 3000 && (stopped = KDouble::Stopped()).empty(); ++i) {
        usleep(10000);
    }
    ASSERT_EQ(stopped, std::vector<int>{join});
    TENV_SHARE t = qvxtest::SharesTest::Template("sec", "/volume1/sec");
    t.szDenyList = const_cast<char*>("alice");
    EXPECT_EQ(TENVShareSet("sec", &t, nullptr), 0);
    const std::string written = SmbConf();
    KDouble::Clear();
    kill(join, SIGCONT);
    int status = -1;
    ASSERT_EQ(waitpid(join, &status, 0), join);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(SmbConf(), written);
    EXPECT_NE(SmbConf().find("\tinvalid users=nobody,alice,nobody\n"), std::string::npos) << SmbConf();
    EXPECT_EQ(State("winstate_error"), "Preauthentication failed");
}

// Values the tools answer (a realm, NetBIOS names) reach no tool as an
// option, and a name that cannot be a workgroup becomes none: "admin users"
// names the domain's two groups alone.
TEST_F(WinJoinTest, ToolAnswersReachNoToolAsAnOption)
{
    const std::string status = "Looking up status of dc1\n";
    const std::string bad = "\tEX\\Domain Users,@EX #1c$ - #GROUP$ B #ACTIVE$\n\t-EX             #1c$ - #GROUP$\n";
    SetToolAnswer("nmblookup", status + bad + "\tEXAMPLE         #1c$ - #GROUP$ B #ACTIVE$\n", 0, "-A dc1");
    // winbindd runs (the lists are fetched at once) but has written no pid
    // file yet: "admin users" is spelled from the workgroup.
    qvxtest::Sleeper winbindd({"winbindd"}, "/tmp/winbindd.started");
    TENV_WIN_JOIN r = Fields(1, "example.com", "admin", "EXAMPLE.COM", "dc1", "");
    r.bNoServiceRestart = 1;
    EXPECT_EQ(TENVWinJoin1(&r), 0);
    WaitJobs();
    EXPECT_NE(ReadFile(TENV_SMB_CONF).find("\tworkgroup=EXAMPLE\n"), std::string::npos) << ReadFile(TENV_SMB_CONF);
    EXPECT_NE(ReadFile(TENV_SMB_CONF).find("\tadmin users=@EXAMPLE\\Enterprise Admins,@EXAMPLE\\Domain Admins\n"),
              std::string::npos)
        << ReadFile(TENV_SMB_CONF);
    NoValueAsAnOption();

    // A realm read from the domain tool's answer that would be an option:
    // no lookup, no clock, no controller test gets it.
    Fresh();
    SetToolAnswer("net", "Realm: -x.example\n", 0, "ads info -w dc1");
    SetToolAnswer("nmblookup", status + "\tEXAMPLE         #1c$ - #GROUP$ B #ACTIVE$\n", 0, "-A dc1");
    for (const char* join :
         {"ads join -U admin -s /usr/tenv/etc/smb.ads", "ads join -U admin -s /usr/tenv/etc/smb.ads -S dc1",
          "rpc join -U admin -s /usr/tenv/etc/smb.ads"}) {
        SetToolAnswer("net", "failed\n", 1, join);
    }
    r = Fields(1, "example.com", "admin", "", "dc1", "");
    r.bNoServiceRestart = 1;
    EXPECT_EQ(TENVWinJoin1(&r), -1);
    WaitJobs();
    EXPECT_EQ(ToolCalls("kinit"), (Calls{"admin@-X.EXAMPLE"}));
    EXPECT_TRUE(ToolCalls("tenvdctest").empty());
    NoValueAsAnOption();
}

TEST_F(WinJoinTest, AuthUser)
{
    EXPECT_EQ(TENVWinAuthUserSet("EXAMPLE", nullptr, kPassword), -1);
    EXPECT_EQ(TENVWinAuthUserSet("EXAMPLE", "admin", nullptr), -1);
    // The password is one line of the tool's input: a line end in it would
    // store a cut password, the rest read as lines of their own.
    for (const char* password : {"pass\nword", "pass\rword", "pass\n"}) {
        EXPECT_EQ(TENVWinAuthUserSet("EXAMPLE", "admin", password), -1);
    }
    EXPECT_TRUE(ToolCalls("net").empty());
    SetToolAnswer("net", "", 3, "setauthuser -U admin");
    EXPECT_EQ(TENVWinAuthUserSet("EXAMPLE", "admin", kPassword), 3);
    EXPECT_EQ(ToolInputs("net"), (Calls{std::string(kPassword) + "\n"}));
    NoSecretShown();
}

}  // namespace
