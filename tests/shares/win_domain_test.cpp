// The domain's user and group lists, the commands of a domain join and the
// Kerberos login, against the sim's fake domain tools.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "at_once.h"
#include "appliance.h"
#include "core/err.h"
#include "core/lock.h"
#include "qvx/held_file.h"
#include "shares/user.h"
#include "shares/win.h"
#include "sleeper.h"
#include "users_fixture.h"

namespace {

using qvxtest::ApplianceTest;
using Calls = std::vector<std::string>;

const char* const kPassword = "p'a\"ss w;o%rd";
const char* const kUserList = TENV_DOMAIN_USER_LIST;
const char* const kGroupList = TENV_DOMAIN_GROUP_LIST;

class WinDomainTest : public qvxtest::UsersTest {
public:
    // A member of an ADS (or NT4) domain with file sharing on and stored
    // join credentials.
    static void Member(bool ads, const std::string& passwordServer = "")
    {
        std::string conf = std::string("[global]\n\tworkgroup=EXAMPLE\n\tsecurity=") + (ads ? "ads" : "domain") +
                           "\n\trealm=EXAMPLE.COM\n";
        if (!passwordServer.empty()) {
            conf += "\tpassword server=" + passwordServer + "\n";
        }
        WriteFile(TENV_SMB_CONF, conf);
        WriteFile("/etc/tenvinfo.conf", "runsamba=yes\n");
        mkdir("/usr/tenv/etc/private", 0700);
        SetToolAnswer("net", std::string("EXAMPLE\\admin%") + kPassword + "\n", 0, "getauthuser");
    }
    static void Age(const char* path, long seconds) { Touch(path, static_cast<long>(time(nullptr)) - seconds); }
};

TEST_F(WinDomainTest, WebfmCacheClean)
{
    EXPECT_EQ(TENVWinWebfmCacheClean(), -1);  // no folder yet

    const std::string dir = TENV_WEBFM_CACHE_DIR;
    // "/tmp/webfm/" is 11 bytes: a 52-byte name is the longest that fits a
    // 64-byte path with its end. A 53-byte one cut to fit would name another
    // file (victim), which does not match.
    const std::string longest = std::string(29, 'y') + "webfm.domain.validshare";
    const std::string victim = std::string(30, 'x') + "webfm.domain.validshar";
    const std::string tooLong = victim + "e";
    for (const std::string& name : {std::string("webfm.domain.validshare"), std::string("u1.webfm.domain.validshare.1"),
                                    longest, victim, tooLong, std::string("webfm.domain.other")}) {
        ASSERT_TRUE(WriteFile(dir + "/" + name, "x"));
    }
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(dir + "/sub/webfm.domain.validshare", "x"));

    EXPECT_EQ(TENVWinWebfmCacheClean(), 0);
    EXPECT_FALSE(PathExists(dir + "/webfm.domain.validshare"));
    EXPECT_FALSE(PathExists(dir + "/u1.webfm.domain.validshare.1"));
    EXPECT_FALSE(PathExists(dir + "/" + longest));
    EXPECT_TRUE(PathExists(dir + "/" + tooLong));
    EXPECT_TRUE(PathExists(dir + "/" + victim));
    EXPECT_TRUE(PathExists(dir + "/webfm.domain.other"));
    EXPECT_TRUE(PathExists(dir + "/sub/webfm.domain.validshare"));  // only the folder's own entries

    // A link in the folder's place is not followed.
    ASSERT_EQ(rename(dir.c_str(), "/tmp/elsewhere"), 0);
    ASSERT_EQ(symlink("/tmp/elsewhere", dir.c_str()), 0);
    EXPECT_EQ(TENVWinWebfmCacheClean(), -1);
    EXPECT_TRUE(PathExists("/tmp/elsewhere/" + tooLong));
}

TEST_F(WinDomainTest, ListStale)
{
    EXPECT_EQ(TENVWinIsListStale(nullptr), 1);
    EXPECT_EQ(TENVWinIsListStale(kUserList), 1);  // missing
    ASSERT_TRUE(WriteFile(kUserList, "EXAMPLE\\alice:1104\n"));
    const struct {
        long age;
        int stale;
    } cases[] = {{0, 0}, {300, 0}, {301, 1}, {-100, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        Age(kUserList, c.age);
        EXPECT_EQ(TENVWinIsListStale(kUserList), c.stale);
    }
}

TEST_F(WinDomainTest, AuthUser)
{
    const struct {
        const char* out;
        int rc;
        const char* domain;
        const char* user;
        const char* pass;
    } cases[] = {
        {"EXAMPLE\\admin%p'a ss;w%rd\nsecond\n", 0, "EXAMPLE", "admin", "p'a ss;w%rd"},
        {"EXAMPLE\\admin\n", 0, "EXAMPLE", "-", "-"},  // no password part
        {"no backslash\n", 0, "-", "-", "-"},
        {"", -1, "-", "-", "-"},                                             // no line
        {"EXAMPLE\\admin%0123456789abcdef\n", -1, "EXAMPLE", "admin", "-"},  // pass buffer too small
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        SetToolAnswer("net", c.out, 0, "getauthuser");
        char domain[16] = "-";
        char user[16] = "-";
        char pass[16] = "-";
        EXPECT_EQ(TENVWinGetWbinfoAuthUser(domain, sizeof(domain), user, sizeof(user), pass, sizeof(pass)), c.rc);
        EXPECT_STREQ(domain, c.domain);
        EXPECT_STREQ(user, c.user);
        EXPECT_STREQ(pass, c.pass);
    }
    EXPECT_EQ(TENVWinGetWbinfoAuthUser(nullptr, 1, nullptr, 1, nullptr, 1), -1);
    EXPECT_EQ(SyslogText().find("0123456789"), std::string::npos);  // no secret logged
}

// The password goes to standard input alone; "*" is never a server.
TEST_F(WinDomainTest, QueryServers)
{
    Member(true);
    const std::string tmp = std::string(kUserList) + ".tmp." + std::to_string(getpid());
    const struct {
        const char* servers;
        std::vector<std::pair<std::string, int>> answers;        // args -> status (listing "EXAMPLE\\alice:1104")
        std::vector<std::pair<std::string, std::string>> empty;  // args that list nothing
        int rc;
        Calls calls;
    } cases[] = {
        // A name with a port, "*", an empty item and one a tool would read as
        // an option (from a file the lookups write): the names alone.
        {"dc1:389,*,,-s/etc/x,dc2",
         {{"ads user -S dc1 -U admin", 1}, {"ads user -S dc2 -U admin", 0}},
         {},
         0,
         {"getauthuser", "ads user -S dc1 -U admin", "ads user -S dc2 -U admin"}},
        // An empty listing is a failure: on to the machine account.
        {"dc1",
         {{"ads user -S dc1 -P", 0}},
         {{"ads user -S dc1 -U admin", ""}},
         0,
         {"getauthuser", "ads user -S dc1 -U admin", "ads user -S dc1 -P"}},
        // Any controller: the domain as a whole.
        {"*", {{"ads user -P", 0}}, {}, 0, {"getauthuser", "ads user -U admin", "ads user -P"}},
        {"dc1",
         {{"ads user -S dc1 -U admin", 1}, {"ads user -S dc1 -P", 1}},
         {},
         -1,
         {"getauthuser", "ads user -S dc1 -U admin", "ads user -S dc1 -P"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.servers);
        ResetAppliance();
        Member(true);
        for (const auto& [args, status] : c.answers) {
            SetToolAnswer("net", status == 0 ? "EXAMPLE\\alice:1104\n" : "failed\n", status, args);
        }
        for (const auto& [args, out] : c.empty) {
            SetToolAnswer("net", out, 0, args);
        }
        EXPECT_EQ(WINIDomainListQueryServers(0, c.servers), c.rc);
        EXPECT_EQ(ToolCalls("net"), c.calls);
        if (c.rc == 0) {
            EXPECT_EQ(ReadFile(tmp), "EXAMPLE\\alice:1104\n");
        }
        const auto argvs = ToolArgvs("net");
        const auto inputs = ToolInputs("net");
        for (size_t i = 0; i < argvs.size(); ++i) {
            bool withUser = false;
            for (size_t k = 0; k < argvs[i].size(); ++k) {
                EXPECT_EQ(argvs[i][k].find("ss w"), std::string::npos);
                withUser = withUser || argvs[i][k] == "-U";
                if (argvs[i][k] == "-S") {
                    EXPECT_EQ(argvs[i][k + 1].find('*'), std::string::npos);
                }
            }
            EXPECT_EQ(inputs[i], withUser ? std::string(kPassword) + "\n" : "") << c.calls[i];
        }
    }
    // NT4 security and group listings: "rpc group".
    ResetAppliance();
    Member(false);
    SetToolAnswer("net", "EXAMPLE\\staff:513\n", 0, "rpc group -S pdc -U admin");
    EXPECT_EQ(WINIDomainListQueryServers(1, "pdc"), 0);
    EXPECT_EQ(ToolCalls("net"), (Calls{"getauthuser", "rpc group -S pdc -U admin"}));
    EXPECT_EQ(WINIDomainListQueryServers(1, nullptr), -1);
    unlink((std::string(kGroupList) + ".tmp." + std::to_string(getpid())).c_str());
}

TEST_F(WinDomainTest, DomainListJob)
{
    WriteAccounts();
    EXPECT_EQ(TENVWinGetDomainUG(2), -1);

    // ADS without a password server: the controllers of "kdc_ip"; the list
    // replaces the old one and the cache gains its names.
    Member(true);
    ASSERT_TRUE(WriteFile(TENV_WIN_KDC_IP_FILE, "192.0.2.10:389\n"));
    ASSERT_TRUE(WriteFile(kUserList, "EXAMPLE\\old:1\n"));
    SetToolAnswer("net", "EXAMPLE\\carol:1105\n", 0, "ads user -S 192.0.2.10 -U admin");
    // A guard left by a job that died does not block.
    ASSERT_TRUE(WriteFile(TENV_DOMAIN_USER_GUARD, "999999\n"));
    EXPECT_EQ(TENVWinGetDomainUG(0), 0);
    EXPECT_EQ(TENVWinGetDomainUG(0), 0);  // while it runs: no second job
    WaitJobs();
    EXPECT_EQ(ReadFile(kUserList), "EXAMPLE\\carol:1105\n");
    EXPECT_EQ(ToolCalls("net"), (Calls{"getauthuser", "ads user -U admin", "ads user -P", "getauthuser",
                                       "ads user -S 192.0.2.10 -U admin"}));
    EXPECT_FALSE(PathExists(TENV_DOMAIN_USER_GUARD));
    // No copy of the list stays beside it.
    for (const auto& e : std::filesystem::directory_iterator("/usr/tenv/etc/private")) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name.rfind("domain_user", 0) != 0 || name == "domain_user") << name;
    }
    TENV_USER_DB* db = TENVUserDBOpen();
    ASSERT_NE(nullptr, db);
    EXPECT_EQ(TENVUserDBCheckExists(db, "EXAMPLE\\CAROL", 13, nullptr, 0), 1);
    EXPECT_EQ(TENVUserDBCheckExists(db, "EXAMPLE\\OLD", 11, nullptr, 0), 0);
    TENVUserDBClose(db);

    // A guard that a running job holds: nothing starts.
    ResetAppliance();
    {
        qvx::Fd held = qvx::CreateHeld(AT_FDCWD, TENV_DOMAIN_GROUP_GUARD, 0644);
        ASSERT_TRUE(held);
        EXPECT_EQ(TENVWinGetDomainUG(1), 0);
        WaitJobs();
        EXPECT_TRUE(ToolCalls("net").empty());
        EXPECT_TRUE(ToolCalls("wbinfo").empty());
        EXPECT_EQ(SyslogText().find("domain group starts building."), std::string::npos);
    }
    // One that merely names a live process, as a pid reused since its job
    // died does, holds nothing back.
    ASSERT_TRUE(WriteFile(TENV_DOMAIN_GROUP_GUARD, std::to_string(getpid()) + "\n"));
    EXPECT_EQ(TENVWinGetDomainUG(1), 0);
    WaitJobs();
    EXPECT_NE(SyslogText().find("get domain ug with method 2"), std::string::npos);
    EXPECT_FALSE(PathExists(TENV_DOMAIN_GROUP_GUARD));
}

TEST_F(WinDomainTest, DomainListFallbacks)
{
    WriteAccounts();
    const struct {
        const char* name;
        bool ads;
        const char* passwordServer;
        bool pdc;
        const char* workgroupConf;  // nullptr: as Member writes it
        int wbinfoStatus;
        Calls net;
        Calls wbinfo;
        bool listed;
    } cases[] = {
        {"ads, password server, then wbinfo",
         true,
         "dc1",
         false,
         nullptr,
         0,
         {"getauthuser", "ads group -S dc1 -U admin", "ads group -S dc1 -P"},
         {"--domain=EXAMPLE -g"},
         true},
        {"nt4 with '*': the primary controller",
         false,
         "*",
         true,
         nullptr,
         0,
         {"getauthuser", "getauthuser", "rpc group -S 192.0.2.1 -U admin", "rpc group -S 192.0.2.1 -P"},
         {"--domain=EXAMPLE -g"},
         true},
        {"no workgroup: wbinfo alone, and it fails",
         false,
         "",
         false,
         "[global]\n\tsecurity=domain\n",
         1,
         {},
         {"-g"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        WriteAccounts();
        Member(c.ads, c.passwordServer);
        if (c.workgroupConf != nullptr) {
            WriteFile(TENV_SMB_CONF, c.workgroupConf);
        }
        if (c.pdc) {
            WriteFile(TENV_WIN_PDC_IP_FILE, "192.0.2.1\n");
        }
        WriteFile(kGroupList, "EXAMPLE\\old:1\n");
        SetToolAnswer("wbinfo", c.wbinfoStatus == 0 ? "EXAMPLE\\staff:513\n" : "", c.wbinfoStatus);
        EXPECT_EQ(TENVWinGetDomainUG(1), 0);
        WaitJobs();
        EXPECT_EQ(ToolCalls("net"), c.net);
        EXPECT_EQ(ToolCalls("wbinfo"), c.wbinfo);
        EXPECT_EQ(ReadFile(kGroupList), c.listed ? "EXAMPLE\\staff:513\n" : "EXAMPLE\\old:1\n");
        EXPECT_FALSE(PathExists(TENV_DOMAIN_GROUP_GUARD));
        DIR* d = opendir("/usr/tenv/etc/private");
        while (struct dirent* e = readdir(d)) {
            EXPECT_EQ(strstr(e->d_name, ".tmp."), nullptr) << e->d_name;
        }
        closedir(d);
    }
}

TEST_F(WinDomainTest, SidAndAdminGroups)
{
    char sid[64] = "";
    ASSERT_TRUE(WriteFile(TENV_SMB_CONF, "[global]\n\tsecurity=user\n\tworkgroup=HOME\n"));
    EXPECT_EQ(TENVWinDomSidGet(sid, sizeof(sid)), 0);
    EXPECT_EQ(TENVGroupAddDomainAdminGrp(), 0);  // outside a domain: empty
    EXPECT_NE(ReadFile(TENV_SMB_CONF).find("\tadmin users=\n"), std::string::npos);

    Member(false);
    const std::string domainInfo = "Name : EXAMPLE\nAlt_Name : example.com\nSID : S-1-5-21-1-2-3\n";
    SetToolAnswer("wbinfo", domainInfo, 0, "-D EXAMPLE");
    EXPECT_EQ(TENVWinDomSidGet(sid, sizeof(sid)), 1);
    EXPECT_STREQ(sid, "S-1-5-21-1-2-3");
    EXPECT_EQ(TENVWinDomSidGet(sid, 14), -1);  // one byte short
    EXPECT_EQ(TLIBCErrGet(), 0x2900);
    SetToolAnswer("wbinfo", "Name : EXAMPLE\n", 0, "-D EXAMPLE");
    EXPECT_EQ(TENVWinDomSidGet(sid, sizeof(sid)), -1);
    EXPECT_EQ(TLIBCErrGet(), 0xDB00);
    SetToolAnswer("wbinfo", domainInfo, 0, "-D EXAMPLE");

    // Without winbindd: spelled from the workgroup.
    const size_t lookups = ToolCalls("wbinfo").size();
    EXPECT_EQ(TENVGroupAddDomainAdminGrp(), 0);
    EXPECT_NE(ReadFile(TENV_SMB_CONF).find("\tadmin users=@EXAMPLE\\Enterprise Admins,@EXAMPLE\\Domain Admins\n"),
              std::string::npos);
    EXPECT_EQ(ToolCalls("wbinfo").size(), lookups);

    // With winbindd: the names of the well-known groups' SIDs.
    qvxtest::Sleeper winbindd({"winbindd"}, TENV_WINBINDD_PID_FILE);
    SetToolAnswer("wbinfo", "EXAMPLE\\Domain Admins 2\n", 0, "-s S-1-5-21-1-2-3-512");
    SetToolAnswer("wbinfo", "EXAMPLE\\Enterprise Admins 2\n", 0, "-s S-1-5-21-1-2-3-519");
    EXPECT_EQ(TENVGroupAddDomainAdminGrp(), 0);
    EXPECT_NE(ReadFile(TENV_SMB_CONF).find("\tadmin users=@EXAMPLE\\Domain Admins,@EXAMPLE\\Enterprise Admins\n"),
              std::string::npos);
    const std::string before = ReadFile(TENV_SMB_CONF);
    SetToolAnswer("wbinfo", "", 0, "-s S-1-5-21-1-2-3-519");  // no name
    EXPECT_EQ(TENVGroupAddDomainAdminGrp(), -1);
    EXPECT_EQ(ReadFile(TENV_SMB_CONF), before);

    // A group name holding ',' would add names to the list: no list at all.
    SetToolAnswer("wbinfo", "EXAMPLE\\Domain Users,@EXAMPLE\\Domain 2\n", 0, "-s S-1-5-21-1-2-3-519");
    EXPECT_EQ(TENVGroupAddDomainAdminGrp(), -1);
    EXPECT_EQ(ReadFile(TENV_SMB_CONF), before);
    ASSERT_EQ(0, unlink(TENV_WINBINDD_PID_FILE));  // spelled from the workgroup
    WriteFile(TENV_SMB_CONF, "[global]\n\tworkgroup=EX\\Domain Users,@EX\n\tsecurity=domain\n");
    EXPECT_EQ(TENVGroupAddDomainAdminGrp(), -1);
    EXPECT_EQ(ReadFile(TENV_SMB_CONF), "[global]\n\tworkgroup=EX\\Domain Users,@EX\n\tsecurity=domain\n");

    char name[8] = "";
    SetToolAnswer("wbinfo", "EXAMPLE\\Domain Admins 2\n", 0, "-s S-1");
    EXPECT_EQ(TENVDomainNameGetBySid("S-1", name, sizeof(name)), 0);
    EXPECT_STREQ(name, "EXAMPLE");  // cut to the buffer
    EXPECT_EQ(TENVDomainNameGetBySid(nullptr, name, sizeof(name)), -1);
}

// The admin groups are written under the share configuration's lock: a
// writer that holds it (one that read the file and writes it back with a
// share added) is waited for, and neither change is lost.
TEST_F(WinDomainTest, AdminGroupsWaitForTheShareConfigurationsLock)
{
    Member(false);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        TLIBCFileLockCloseAll();
        if (TLIBCFileLock(TLIBC_LOCK_SMB | LOCK_EX | LOCK_NB, 5) != 0) {
            _exit(1);
        }
        const std::string conf = ReadFile(TENV_SMB_CONF);
        (void)!write(ready[1], "x", 1);
        usleep(300 * 1000);
        WriteFile(TENV_SMB_CONF, conf + "[late]\n\tpath=/volume1/late\n");
        _exit(TLIBCFileUnlock(TLIBC_LOCK_SMB) == 0 ? 0 : 1);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    EXPECT_EQ(TENVGroupAddDomainAdminGrp(), 0);
    int status = -1;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_EQ(status, 0);
    const std::string conf = ReadFile(TENV_SMB_CONF);
    EXPECT_NE(conf.find("[late]\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("\tadmin users=@EXAMPLE\\Enterprise Admins,@EXAMPLE\\Domain Admins\n"), std::string::npos)
        << conf;
}

// Forced, stale and unchanged lists; the caches gain the domain's names.
TEST_F(WinDomainTest, CacheDomainRebuild)
{
    WriteAccounts();
    Member(false, "pdc");
    SetToolAnswer("net", "EXAMPLE\\alice2:1104\n", 0, "rpc user -S pdc -U admin");
    SetToolAnswer("net", "EXAMPLE\\staff:513\n", 0, "rpc group -S pdc -U admin");
    // A running appliance has a user cache, and the group job's build reads
    // it. Without one, that build makes one from the user list as it then
    // stands and may rename it in after the user job's: rebuilds take no
    // lock, so the cache would lack the new names until the next check finds
    // the list changed.
    TENVUserDBClose(TENVUserDBOpen());

    // No list yet and the refresh started: nothing to build from meanwhile
    // (0), unless the detached refresh, which waits a second before it
    // starts, has already written the list on a loaded machine: then the
    // cache is built from it (1).
    for (int (*rebuild)(int) : {TENVUserDBDomainRebuild, TENVGroupDBDomainRebuild}) {
        const int rc = rebuild(0);
        EXPECT_TRUE(rc == 0 || rc == 1) << rc;
    }
    WaitJobs();
    TENV_USER_DB* udb = TENVUserDBOpen();
    ASSERT_NE(nullptr, udb);
    EXPECT_EQ(TENVUserDBCheckExists(udb, "EXAMPLE\\ALICE2", 14, nullptr, 0), 1);
    TENVUserDBClose(udb);
    TENV_GROUP_DB* gdb = TENVGroupDBOpen();
    ASSERT_NE(nullptr, gdb);
    EXPECT_EQ(TENVGroupDBCheckExists(gdb, "EXAMPLE\\STAFF", 13, nullptr, 0), 1);
    TENVGroupDBClose(gdb);

    // Fresh and unchanged: nothing at all.
    const size_t calls = ToolCalls("net").size();
    EXPECT_EQ(TENVUserDBDomainRebuild(0), 0);
    EXPECT_EQ(TENVGroupDBDomainRebuild(0), 0);
    EXPECT_EQ(ToolCalls("net").size(), calls);

    // Replaced within the second the cache took it in (its time kept to the
    // nanosecond): rebuilt all the same.
    AppendKeepingTime(kUserList, "EXAMPLE\\carol2:1107\n");
    EXPECT_EQ(TENVUserDBDomainRebuild(0), 1);
    udb = TENVUserDBOpen();
    ASSERT_NE(nullptr, udb);
    EXPECT_EQ(TENVUserDBCheckExists(udb, "EXAMPLE\\CAROL2", 14, nullptr, 0), 1);
    TENVUserDBClose(udb);

    // Fresh but changed under the cache: rebuilt at once, no refresh.
    ASSERT_TRUE(WriteFile(kUserList, "EXAMPLE\\bob2:1106\n"));
    Age(kUserList, 10);
    EXPECT_EQ(TENVUserDBDomainRebuild(0), 1);
    EXPECT_EQ(ToolCalls("net").size(), calls);
    udb = TENVUserDBOpen();
    ASSERT_NE(nullptr, udb);
    EXPECT_EQ(TENVUserDBCheckExists(udb, "EXAMPLE\\BOB2", 12, nullptr, 0), 1);
    TENVUserDBClose(udb);

    // Stale: refreshed in the background; forced: rebuilt now and refreshed.
    Age(kGroupList, 301);
    EXPECT_EQ(TENVGroupDBDomainRebuild(0), 1);  // its time moved as well
    WaitJobs();
    ASSERT_FALSE(ToolCalls("net").empty());
    EXPECT_EQ(ToolCalls("net").back(), "rpc group -S pdc -U admin");
    const size_t before = ToolCalls("net").size();
    // A job killed while it listed left its temporary list: the next job,
    // holding the guard that only one job holds, removes it.
    const std::string left = std::string(kUserList) + ".tmp.99999";
    ASSERT_TRUE(WriteFile(left, "EXAMPLE\\old:1\n"));
    ASSERT_TRUE(WriteFile(std::string(kUserList) + ".tmp.x1", "kept"));
    EXPECT_EQ(TENVUserDBDomainRebuild(1), 1);
    WaitJobs();
    EXPECT_EQ(ToolCalls("net").size(), before + 2);
    EXPECT_EQ(ReadFile(kUserList), "EXAMPLE\\alice2:1104\n");
    EXPECT_FALSE(PathExists(left));
    EXPECT_TRUE(PathExists(std::string(kUserList) + ".tmp.x1"));
}

// ---- Join commands -----------------------------------------------------------

TENV_WIN_JOIN JoinCopy(const char* dc, const char* realm = "EXAMPLE.COM", const char* workgroup = "")
{
    TENV_WIN_JOIN j{};
    j.bJoin = 1;
    j.szDomain = "EXAMPLE.COM";
    j.szUser = "admin";
    j.szPassword = kPassword;
    snprintf(j.szDCName, sizeof(j.szDCName), "%s", dc);
    snprintf(j.szRealm, sizeof(j.szRealm), "%s", realm);
    snprintf(j.szWorkgroup, sizeof(j.szWorkgroup), "%s", workgroup);
    return j;
}

// The group line of nmblookup's status listing for a name.
std::string GroupLine(const std::string& name)
{
    std::string padded = name + std::string(name.size() < 15 ? 15 - name.size() : 0, ' ');
    return "\t" + padded + " #1c$ - #GROUP$ B #ACTIVE$\n";
}

TEST_F(WinDomainTest, StateKeepsTheFirstError)
{
    const char* const state = TENV_WIN_STATE_FILE;
    EXPECT_EQ(TENVWinStateSet("TENVWinJoin1", "start"), 0);
    EXPECT_EQ(TENVWinStateSet("WINIWorkgroup", "Can't get domain workgroup."), 0);
    EXPECT_EQ(TENVWinStateSet("WINICheckAndJoinDomain", "join domain fail"), 0);
    EXPECT_EQ(ReadFile(state),
              "TENVWinJoin1=start\nwinstate_func=WINIWorkgroup\n"
              "winstate_error=Can't get domain workgroup.\nWINIWorkgroup=Can't get domain workgroup.\n"
              "WINICheckAndJoinDomain=join domain fail\n");
    unlink(state);
    EXPECT_EQ(TENVWinStateSet("TENVWinJoin1", "start"), 0);
    EXPECT_EQ(TENVWinStateSet("TENVWinJoin1", "success"), 0);
    EXPECT_NE(ReadFile(state).find("winstate_error=success\n"), std::string::npos);
    EXPECT_EQ(TENVWinStateSet(nullptr, "x"), -1);
    EXPECT_EQ(TENVWinStateSet("x", nullptr), -1);

    // Two reporters at once: each report is read and written back whole, and
    // none undoes another's.
    unlink(state);
    EXPECT_TRUE(qvxtest::BothAtOnce([](int i) {
        int failed = 0;
        for (int k = 0; k < 8; ++k) {
            const std::string key = "f" + std::to_string(i) + "k" + std::to_string(k);
            failed += TENVWinStateSet(key.c_str(), "start") != 0 ? 1 : 0;
        }
        return failed;
    }));
    const std::string text = ReadFile(state);
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 8; ++k) {
            const std::string line = "f" + std::to_string(i) + "k" + std::to_string(k) + "=start\n";
            EXPECT_NE(text.find(line), std::string::npos) << line << " lost from " << text;
        }
    }
}

TEST_F(WinDomainTest, Krb5Conf)
{
    const std::string head =
        "[libdefaults]\n\tdefault_realm = EXAMPLE.COM\n\tdns_lookup_realm = true\n"
        "\tdns_lookup_kdc = ";
    const std::string realms = "[realms]\n\tEXAMPLE.COM = {\n";
    const struct {
        const char* dc;
        int bDC;
        int bFirst;
        std::string text;
    } cases[] = {
        {"*", 1, 0, head + "true\n\n" + realms + "\t}\n"},
        {"dc1:88,,*,dc2", 1, 1, head + "true\n\n" + realms + "\t\tkdc = dc1\n\t\tkdc = dc2\n\t}\n"},
        {"dc1,-s/etc/x", 1, 1, head + "true\n\n" + realms + "\t\tkdc = dc1\n\t}\n"},
        {"dc1:88,,*,dc2", 1, 0, head + "false\n\n" + realms + "\t\tkdc = dc1\n\t\tkdc = dc2\n\t}\n"},
        {"dc1", 0, 0, head + "true\n\n" + realms + "\t}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dc) + " " + std::to_string(c.bDC) + std::to_string(c.bFirst));
        TENV_WIN_JOIN j = JoinCopy(c.dc);
        EXPECT_EQ(TENVWinCreateKrb5Conf(&j, c.bDC, c.bFirst), 1);
        EXPECT_EQ(ReadFile("/etc/krb5.conf"), c.text);
    }
    // A value with a line end of its own is refused before the file changes.
    const std::string before = ReadFile("/etc/krb5.conf");
    for (const auto& [dc, realm] : {std::pair{"dc1", "EXAMPLE.COM\n\tkdc = evil"}, std::pair{"dc1\r,dc2", "R"}}) {
        TENV_WIN_JOIN j = JoinCopy(dc, realm);
        EXPECT_EQ(TENVWinCreateKrb5Conf(&j, 1, 1), -1);
        EXPECT_EQ(TLIBCErrGet(), 0x0D00);
        EXPECT_EQ(ReadFile("/etc/krb5.conf"), before);
    }
}

TEST_F(WinDomainTest, NetbiosName)
{
    mkdir("/usr/tenv/etc/private", 0700);
    const std::string status =
        "Looking up status of 192.0.2.10\n" + std::string("\tDC1            #00$ -         B #ACTIVE$\n");
    SetToolAnswer("nmblookup", status + GroupLine("INet~Services") + GroupLine("EXAMPLE"), 0, "-A dc1");
    SetToolAnswer("nmblookup", status, 0, "-A dc0");
    char name[128] = "";
    EXPECT_EQ(WINIWorkgroup(name, sizeof(name), "*,dc0,dc1:389"), 0);
    EXPECT_STREQ(name, "EXAMPLE");
    EXPECT_EQ(ToolCalls("nmblookup"), (Calls{"-A dc0", "-A dc1"}));
    EXPECT_EQ(ReadFile(TENV_WIN_WORKGROUP_FILE), "Workgroup: EXAMPLE\n");

    EXPECT_EQ(WINIWorkgroup(name, sizeof(name), "dc0"), -1);
    EXPECT_NE(ReadFile(TENV_WIN_STATE_FILE).find("winstate_error=Can't get domain workgroup.\n"), std::string::npos);
    // A name with a control character of its own is no NetBIOS name: it never
    // reaches the file, whose line it would break.
    SetToolAnswer("nmblookup", status + GroupLine("EVIL\rX"), 0, "-A dc2");
    EXPECT_EQ(WINIWorkgroup(name, sizeof(name), "dc2"), -1);
    EXPECT_EQ(ReadFile(TENV_WIN_WORKGROUP_FILE), "Workgroup: EXAMPLE\n");
    EXPECT_EQ(WINIWorkgroup(name, sizeof(name), nullptr), -1);
    // A target that would read as an option is none; a candidate that cannot
    // be a workgroup (a ',' would add names to "admin users", a leading '-'
    // would be an option of the tools it goes to) is skipped.
    SetToolAnswer("nmblookup", status + GroupLine("EX\\Domain Users,@EX") + GroupLine("-EX") + GroupLine("EXAMPLE2"), 0,
                  "-A dc3");
    const size_t calls = ToolCalls("nmblookup").size();
    EXPECT_EQ(WINIWorkgroup(name, sizeof(name), "-s/etc/x,dc3"), 0);
    EXPECT_STREQ(name, "EXAMPLE2");
    EXPECT_EQ(ToolCalls("nmblookup").size(), calls + 1);
    EXPECT_EQ(ToolCalls("nmblookup").back(), "-A dc3");
}

TEST_F(WinDomainTest, KerberosLogin)
{
    const struct {
        const char* dc;
        int bDC;
        std::vector<std::string> errors;  // kinit's error line per try ("" success)
        int rc;
        std::vector<std::string> lookupKdc;  // the configuration's line 4 at the last try
    } cases[] = {
        {"dc1", 1, {""}, 0, {"true"}},
        {"dc1:88", 1, {"Cannot contact any KDC", ""}, 0, {"false"}},
        {"dc1", 1, {"Cannot contact any KDC", "Preauthentication failed"}, -1, {"false"}},
        // No controller listed: the retry's configuration is the first one's.
        {"*", 1, {"Clock skew too great", "Clock skew too great"}, -1, {"true"}},
        {"dc1", 0, {"Clock skew too great"}, -1, {"true"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dc) + " " + c.errors.back());
        ResetAppliance();
        for (size_t i = 0; i < c.errors.size(); ++i) {
            const std::string answer = "/.qvx-sim/answers/kinit/try" + std::to_string(i + 1);
            ASSERT_TRUE(WriteFile(answer + ".out", c.errors[i]));
            ASSERT_TRUE(WriteFile(answer + ".status", c.errors[i].empty() ? "0" : "1"));
        }
        TENV_WIN_JOIN j = JoinCopy(c.dc);
        EXPECT_EQ(WINIDoKrb5Login(&j, c.bDC), c.rc);
        EXPECT_EQ(ToolCalls("kinit"), Calls(c.errors.size(), "admin@EXAMPLE.COM"));
        EXPECT_EQ(ToolInputs("kinit"), Calls(c.errors.size(), std::string(kPassword) + "\n"));
        EXPECT_EQ(ToolCalls("tenvsyncdctime"), Calls(c.errors.size(), "EXAMPLE.COM"));
        EXPECT_NE(ReadFile("/etc/krb5.conf").find("dns_lookup_kdc = " + c.lookupKdc[0] + "\n"), std::string::npos);
        if (c.rc != 0) {
            EXPECT_NE(ReadFile(TENV_WIN_STATE_FILE).find("winstate_error=" + c.errors.back() + "\n"),
                      std::string::npos);
        }
    }
}

// A principal or a realm that a tool would read as an option is not given
// to it: the login fails as when kinit cannot run, the clock is not set.
TEST_F(WinDomainTest, KerberosLoginTakesNoOption)
{
    TENV_WIN_JOIN j = JoinCopy("dc1");
    j.szUser = "-c/tmp/cc";
    EXPECT_EQ(WINIDoKrb5Login(&j, 1), -1);
    EXPECT_TRUE(ToolCalls("kinit").empty());
    EXPECT_NE(ReadFile(TENV_WIN_STATE_FILE).find("winstate_error=Error System.\n"), std::string::npos);
    // A realm from the domain tool's answer: no tool gets it as an option;
    // the principal holds it past its start.
    j = JoinCopy("dc1", "-X.EXAMPLE");
    EXPECT_EQ(WINIDoKrb5Login(&j, 1), 0);
    EXPECT_EQ(ToolCalls("tenvsyncdctime"), (Calls{"EXAMPLE.COM"}));  // the first login's alone
    EXPECT_EQ(ToolCalls("kinit"), (Calls{"admin@-X.EXAMPLE"}));
    EXPECT_EQ(TENVWinISearchLDAP("-X.EXAMPLE"), 0);
    EXPECT_TRUE(ToolCalls("net").empty());
}

// The share configuration the domain tool joined with, per join call.
std::vector<std::string> JoinConfs()
{
    std::vector<std::string> out;
    for (int n = 1; n < 100; ++n) {
        char name[64];
        snprintf(name, sizeof(name), "/.qvx-sim/calls/net/%06d.conf", n);
        if (ApplianceTest::PathExists(name)) {
            out.push_back(ApplianceTest::ReadFile(name));
        }
    }
    return out;
}

TEST_F(WinDomainTest, AdsJoinFailsOverToRpc)
{
    ASSERT_TRUE(WriteFile(TENV_SMB_CONF, "[global]\n\tsecurity=user\n\tworkgroup=HOME\n"));
    mkdir("/usr/tenv/etc/private", 0700);
    SetToolAnswer("net", "192.0.2.10:389\n", 0, "lookup ldap EXAMPLE.COM");
    SetToolAnswer("nmblookup", "Looking up status of dc1\n" + GroupLine("EXAMPLE"), 0, "-A dc1");
    SetToolAnswer("net", "Failed to join domain: access denied\n", 1, "ads join -U admin -s /usr/tenv/etc/smb.ads");
    SetToolAnswer("net", "Failed to join domain: access denied\n", 1,
                  "ads join -U admin -s /usr/tenv/etc/smb.ads -S dc1:389");
    SetToolAnswer("net", "192.0.2.1\n", 0, "lookup dc EXAMPLE");
    TENVWinStateSet("TENVWinJoin1", "start");

    TENV_WIN_JOIN j = JoinCopy("dc1:389", "");
    EXPECT_EQ(WINIAdsJoin(&j), 0);
    EXPECT_STREQ(j.szRealm, "EXAMPLE.COM");  // the domain's dotted name
    EXPECT_STREQ(j.szWorkgroup, "EXAMPLE");
    EXPECT_STREQ(j.szDCAddr, "192.0.2.10:389");
    const Calls joins = {"ads join -U admin -s /usr/tenv/etc/smb.ads",
                         "ads join -U admin -s /usr/tenv/etc/smb.ads -S dc1:389"};
    // The first controller answers without a realm: the domain's dotted name.
    Calls expected = {"ads info -w dc1", "lookup ldap EXAMPLE.COM"};
    for (int sign = 0; sign < 2; ++sign) {
        expected.insert(expected.end(), joins.begin(), joins.end());
    }
    expected.insert(expected.end(), {"lookup dc EXAMPLE", "rpc join -U admin -s /usr/tenv/etc/smb.ads"});
    EXPECT_EQ(ToolCalls("net"), expected);
    for (const std::string& input : ToolInputs("net")) {
        EXPECT_TRUE(input.empty() || input == std::string(kPassword) + "\n") << input;
    }
    EXPECT_EQ(ToolInputs("net").back(), std::string(kPassword) + "\n");
    const std::string ads = "[global]\nsecurity=ads\nworkgroup=EXAMPLE\n";
    const std::string dc = "password server=dc1:389\n";
    EXPECT_EQ(JoinConfs(), (Calls{ads + "realm=EXAMPLE.COM\n" + dc, ads + "realm=EXAMPLE.COM\n" + dc,
                                  ads + "client ldap sasl wrapping=sign\nrealm=EXAMPLE.COM\n" + dc,
                                  ads + "client ldap sasl wrapping=sign\nrealm=EXAMPLE.COM\n" + dc,
                                  "[global]\nsecurity=domain\nworkgroup=EXAMPLE\nrealm=*\n" + dc}));
    EXPECT_FALSE(PathExists("/usr/tenv/etc/smb.ads"));
    EXPECT_EQ(ReadFile(TENV_WIN_PDC_IP_FILE), "192.0.2.1\n");
    EXPECT_NE(ReadFile(TENV_SMB_CONF).find("security=domain"), std::string::npos);
    EXPECT_NE(ReadFile(TENV_WIN_STATE_FILE).find("winstate_error=join domain fail\n"), std::string::npos);
    EXPECT_EQ(ToolCalls("kinit"), (Calls{"admin@EXAMPLE.COM"}));
    EXPECT_NE(ReadFile("/etc/krb5.conf").find("\t\tkdc = dc1\n"), std::string::npos);
    EXPECT_EQ(SyslogText().find("ss w;o"), std::string::npos);
}

TEST_F(WinDomainTest, RealmFromTheDomainTool)
{
    mkdir("/usr/tenv/etc/private", 0700);
    // No controller answers by name: the workgroup does.
    SetToolAnswer("net", "", 1);
    SetToolAnswer("net", "LDAP server: 192.0.2.10\nRealm: example.com\nBind Path: dc=EXAMPLE\n", 0,
                  "ads info -S EXAMPLE");
    TENV_WIN_JOIN j = JoinCopy("*,dc9", "", "EXAMPLE");
    j.szDomain = "EXAMPLE";
    EXPECT_EQ(WINIGetRealm(&j), 0);
    EXPECT_STREQ(j.szRealm, "EXAMPLE.COM");
    EXPECT_EQ(ToolCalls("net"), (Calls{"ads info -w dc9", "ads info -S dc9", "ads info -I dc9", "ads info -w EXAMPLE",
                                       "ads info -S EXAMPLE"}));
    // Nothing answers and the domain has no dot: no realm.
    SetToolAnswer("net", "", 1, "ads info -S EXAMPLE");
    j.szRealm[0] = '\0';
    EXPECT_EQ(WINIGetRealm(&j), -1);
    EXPECT_EQ(WINIAdsInfoQuery(""), -1);
    EXPECT_EQ(TENVWinISearchLDAP("EXAMPLE.COM"), 0);
}

TEST_F(WinDomainTest, JoinRefusesControlCharacters)
{
    // The NT4 way looks up the controller by the NetBIOS name: never as an
    // option, and the join then refuses the name as a workgroup.
    TENV_WIN_JOIN rpc = JoinCopy("", "", "-EX");
    EXPECT_EQ(WININt4Join(&rpc), -1);
    EXPECT_TRUE(ToolCalls("net").empty());
    for (const char* workgroup : {"EX\nAMPLE", "EXAMPLE\r", "-EX", "EX\\Domain Users,@EX"}) {
        TENV_WIN_JOIN j = JoinCopy("dc1", "EXAMPLE.COM", workgroup);
        EXPECT_EQ(WINICheckAndJoinDomain(&j, 1, 0), -1);
        EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    }
    TENV_WIN_JOIN j = JoinCopy("dc1\n[homes]", "EXAMPLE.COM", "EXAMPLE");
    EXPECT_EQ(WINICheckAndJoinDomain(&j, 0, 0), -1);
    EXPECT_TRUE(ToolCalls("net").empty());
    EXPECT_FALSE(PathExists("/usr/tenv/etc/smb.ads"));
    EXPECT_NE(ReadFile(TENV_WIN_STATE_FILE).find("winstate_error=Error System.\n"), std::string::npos);
}

// Any controller: a login that fails with the controller list is tried once
// more without it, and the join goes on.
TEST_F(WinDomainTest, AdsJoinWithAnyController)
{
    ASSERT_TRUE(WriteFile(TENV_SMB_CONF, "[global]\n\tsecurity=user\n\tworkgroup=HOME\n"));
    mkdir("/usr/tenv/etc/private", 0700);
    for (int i = 1; i <= 3; ++i) {
        const std::string answer = "/.qvx-sim/answers/kinit/try" + std::to_string(i);
        ASSERT_TRUE(WriteFile(answer + ".out", i < 3 ? "Cannot find KDC" : ""));
        ASSERT_TRUE(WriteFile(answer + ".status", i < 3 ? "1" : "0"));
    }
    TENV_WIN_JOIN j = JoinCopy("*", "EXAMPLE.COM", "EXAMPLE");
    EXPECT_EQ(WINIAdsJoin(&j), 0);
    EXPECT_EQ(ToolCalls("kinit").size(), 3u);
    EXPECT_EQ(ToolCalls("net"), (Calls{"lookup ldap EXAMPLE.COM", "ads join -U admin -s /usr/tenv/etc/smb.ads"}));
    EXPECT_EQ(JoinConfs(),
              (Calls{"[global]\nsecurity=ads\nworkgroup=EXAMPLE\nrealm=EXAMPLE.COM\npassword server=*\n"}));
    EXPECT_FALSE(PathExists("/usr/tenv/etc/smb.ads"));
    EXPECT_EQ(ReadFile("/etc/krb5.conf").find("\t\tkdc ="), std::string::npos);
    EXPECT_NE(ReadFile(TENV_SMB_CONF).find("security=ads"), std::string::npos);
}

}  // namespace
