// Joining a domain and returning to a workgroup, against the sim's fake
// domain tools, start-up scripts and plug-in folders.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appliance.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "shares/user.h"
#include "shares/win.h"
#include "sleeper.h"
#include "users_fixture.h"

namespace {

using Calls = std::vector<std::string>;

const char* const kPassword = "p'a\"ss w;o%rd";
const char* const kSecret = "ss w;o";  // a part of the password no other text holds
const char* const kEvents = "/tmp/dirsvs.events";

const std::string kWorkgroupConf = "[global]\n\tworkgroup=HOME\n\tsecurity=user\n\tserver string=NAS\n";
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
    // The files a failed call must leave as they were.
    static std::string Files()
    {
        std::string out;
        for (const char* f : {TENV_SMB_CONF, "/etc/nsswitch.conf", TENV_WIN_WORKGROUP_FILE, TENV_DOMAIN_USER_LIST,
                              TENV_DOMAIN_GROUP_LIST}) {
            out += std::string(f) + (PathExists(f) ? ":\n" + ReadFile(f) : " missing\n");
        }
        return out;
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

// Refusals: no file changed and the service untouched (a workgroup name is
// checked after the backups were made).
TEST_F(WinJoinTest, RefusedRequests)
{
    struct Case {
        const char* name;
        TENV_WIN_JOIN req;
        const char* state;
        bool backups;
    };
    const Case cases[] = {
        {"slash", Request(0, "work/group"), "Invalid workgroup name.", true},
        {"asterisk", Request(0, "WORK*"), "Invalid workgroup name.", true},
        {"line end", Request(0, "WORK\n[homes]"), "Invalid workgroup name.", true},
        {"no user", Request(0, "WORKGROUP", nullptr), "Error System.", false},
        {"no password", Request(1, "EXAMPLE.COM", "admin", nullptr), "Error System.", false},
        {"no domain", Request(1, nullptr), "Error System.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const std::string before = Files();
        EXPECT_EQ(TENVWinJoin1(&c.req), -1);
        EXPECT_EQ(Files(), before);
        EXPECT_EQ(State("winstate_error"), c.state);
        EXPECT_EQ(PathExists(TENV_SMB_CONF ".bak"), c.backups);
        EXPECT_TRUE(ToolCallOrder().empty());
        EXPECT_FALSE(PathExists(kEvents));
    }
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
