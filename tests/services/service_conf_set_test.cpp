// Registering a service definition (checks, the section write, the router
// rule, the reloads) and the staging of the items a registration changes.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "at_once.h"
#include "child_holder.h"
#include "core/conf.h"
#include "core/err.h"
#include "kdouble.h"
#include "qvx/held_file.h"
#include "qvx/raii.h"
#include "services/firewall.h"
#include "services/service_conf_set.h"
#include "services/vhost.h"

namespace {

using qvxtest::ApplianceTest;

class ServiceConfSetTest : public ApplianceTest {};

constexpr const char* kTftpFile = TENV_SERVICE_CONF_DIR_SYSTEM "/tenv_tftpsys.sc";
using Calls = std::vector<std::string>;

// A section record with its destination ports ("first[:last]" items of one
// protocol), released with it.
struct Section {
    TENV_SERVICE_CONF_SECTION s{};
    Section(const char* name, std::vector<std::pair<unsigned, unsigned>> ports, int protocol)
    {
        strcpy(s.szName, name);
        strcpy(s.szTitleSection, "firewall");
        strcpy(s.szTitleKey, "firewall_service_opt_tftp");
        strcpy(s.szTitle, "TFTP");
        strcpy(s.szDescSection, "firewall");
        strcpy(s.szDescKey, "firewall_service_desc_tftp");
        strcpy(s.szDesc, "TFTP");
        s.bPortForward = 1;
        // The list is printed head first: push the last item first.
        for (auto it = ports.rbegin(); it != ports.rend(); ++it) {
            TENV_SERVICE_CONF_PORT p{};
            p.direction = 1;
            p.kind = it->second != 0 ? 1 : 0;
            p.protocol = protocol;
            p.first = it->first;
            p.last = it->second;
            EXPECT_EQ(TENVServicePortInfoCompose(&p, &s.pDstPorts), 0);
        }
    }
    ~Section()
    {
        TENVServicePortInfoFree(s.pDstPorts);
        TENVServicePortInfoFree(s.pSrcPorts);
    }
};

struct Tftp : Section {
    Tftp() : Section("TFTP", {{69, 0}}, TENV_SERVICE_PROTO_UDP) {}
};

TENV_SERVICE_CONF_SET_INFO Request(int action, int reloadFlags, int writeMode, int checkMask, const char* file,
                                   const char* id, int directory)
{
    TENV_SERVICE_CONF_SET_INFO info{};
    info.action = action;
    info.reloadFlags = reloadFlags;
    info.writeMode = writeMode;
    info.checkMask = checkMask;
    strcpy(info.szFileName, file);
    strcpy(info.szServiceId, id);
    info.directory = directory;
    return info;
}

// The TFTP request of the migration step: write only, firewall reload flag,
// write mode 1, check mask 4, system directory.
TENV_SERVICE_CONF_SET_INFO TftpRequest() { return Request(1, 1, 1, 4, "tenv_tftpsys.sc", "TFTP", 1); }

std::string SectionValue(const char* path, const char* section, const char* key)
{
    char buf[256] = "";
    return TLIBCFileGetSectionValue(path, section, key, buf, sizeof(buf)) == 0 ? buf : "(none)";
}

TEST_F(ServiceConfSetTest, TftpDefinitionWritten)
{
    Tftp tftp;
    const TENV_SERVICE_CONF_SET_INFO info = TftpRequest();
    ASSERT_EQ(TENVServiceConfSectionSet(&info, &tftp.s), 0);
    const std::string text = ReadFile(kTftpFile);
    for (const char* line :
         {"[TFTP]\n", "port_forward=\"yes\"\n", "desc=\"TFTP\"\n", "desc_key=\"firewall:firewall_service_desc_tftp\"\n",
          "title=\"TFTP\"\n", "title_key=\"firewall:firewall_service_opt_tftp\"\n", "dst.ports=\"69/udp\"\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
    EXPECT_EQ(text.find("src.ports"), std::string::npos);
    // The reader takes back what was written.
    TENV_SERVICE_CONF_SECTION* read = nullptr;
    ASSERT_EQ(TENVServiceConfSectionGet(kTftpFile, "TFTP", &read), 0);
    EXPECT_STREQ(read->szTitleKey, "firewall_service_opt_tftp");
    EXPECT_EQ(read->bPortForward, 1);
    ASSERT_NE(read->pDstPorts, nullptr);
    EXPECT_EQ(read->pDstPorts->first, 69u);
    EXPECT_EQ(read->pDstPorts->protocol, TENV_SERVICE_PROTO_UDP);
    TENVServiceSectionInfoFree(read);
    // Write only, no router rule: no tool ran.
    EXPECT_EQ(ToolCallOrder(), Calls{});

    // Again over an existing section: keys not set stay, other sections stay.
    WriteFile(kTftpFile,
              "[global]\nversion=\"1\"\n[TFTP]\nextra=\"keep\"\ntitle=\"Old\"\nsrc.ports=\"1/udp\"\n"
              "[other]\ntitle=\"Other\"\n");
    TENV_SERVICE_CONF_PORT src{0, 1, TENV_SERVICE_PROTO_UDP, 1000, 1010, nullptr};
    ASSERT_EQ(TENVServicePortInfoCompose(&src, &tftp.s.pSrcPorts), 0);
    ASSERT_EQ(TENVServiceConfSectionSet(&info, &tftp.s), 0);
    EXPECT_EQ(SectionValue(kTftpFile, "TFTP", "extra"), "keep");
    EXPECT_EQ(SectionValue(kTftpFile, "TFTP", "title"), "TFTP");
    EXPECT_EQ(SectionValue(kTftpFile, "TFTP", "src.ports"), "1000:1010/udp");
    EXPECT_EQ(SectionValue(kTftpFile, "global", "version"), "1");
    EXPECT_EQ(SectionValue(kTftpFile, "other", "title"), "Other");
    const std::string again = ReadFile(kTftpFile);
    EXPECT_EQ(again.find("[TFTP]"), again.rfind("[TFTP]"));
}

TEST_F(ServiceConfSetTest, RouterRuleAndReloadWithoutWriting)
{
    const std::string before = "[pkg]\ntitle=\"Old\"\ndesc=\"Old\"\ndst.ports=\"4021/tcp\"\n";
    WriteFile(TENV_SERVICE_CONF_DIR_PACKAGE "/pkg.sc", before);
    Section pkg("pkg", {{4021, 0}, {45536, 45663}}, TENV_SERVICE_PROTO_TCP);
    // Write and reload, write mode 2, router and definitions, package folder.
    TENV_SERVICE_CONF_SET_INFO info = Request(2, 2, 2, 6, "pkg.sc", "pkg", 2);
    SetToolAnswer("tenvroutertool", "OK\n", 0, "--set pkg 4021,45536-45663 tcp yes");
    ASSERT_EQ(TENVServiceConfSectionSet(&info, &pkg.s), 0);
    EXPECT_EQ(ReadFile(TENV_SERVICE_CONF_DIR_PACKAGE "/pkg.sc"), before);
    EXPECT_EQ(ToolArgvs("tenvroutertool"),
              (std::vector<std::vector<std::string>>{{"--set", "pkg", "4021,45536-45663", "tcp", "yes"}, {"--hup"}}));
    EXPECT_EQ(ToolCallOrder(), (Calls{"tenvroutertool --set pkg 4021,45536-45663 tcp yes", "tenvroutertool --hup",
                                      "S13tenvrelayd.sh hup"}));

    // Reload flag 1 only: "no" for the rule, the firewall reloaded.
    ResetAppliance();
    WriteFile(TENV_SERVICE_CONF_DIR_PACKAGE "/pkg.sc", before);
    SetToolAnswer("tenvroutertool", "OK\n");
    info.reloadFlags = 1;
    ASSERT_EQ(TENVServiceConfSectionSet(&info, &pkg.s), 0);
    EXPECT_EQ(ToolCallOrder(), (Calls{"tenvroutertool --set pkg 4021,45536-45663 tcp no",
                                      "S01iptables.sh force-reload 0 /etc/firewall", "S13tenvrelayd.sh hup"}));
    EXPECT_EQ(ReadFile(TENV_SERVICE_CONF_DIR_PACKAGE "/pkg.sc"), before);
}

TEST_F(ServiceConfSetTest, FailuresAfterTheWrite)
{
    struct Case {
        const char* name;
        const char* routerOut;
        int routerStatus;
        bool fwJunk;  // a rule file the firewall check cannot read
        int ret;
        const char* message;
    };
    const Case cases[] = {
        {"rule limit", "Exceed max router rule\nmore\n", 0, false, -1, "Exceed max router rules!"},
        {"no line", "", 0, false, -1, "get line failed"},
        {"status only logged", "added\n", 3, false, 0,
         "pclose fail (/usr/tenv/sbin/tenvroutertool --set TFTP 69 udp no)"},
        {"firewall rules", "added\n", 0, true, -1, "Configure file should has suffix"},
    };
    // The section is added under its own name, which need not be the id.
    for (const Case& c : cases) {
        for (const char* section : {"TFTP", "tftp_udp"}) {
            for (bool existing : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", section " + section +
                             (existing ? ", existing file" : ", new file"));
                ResetAppliance();
                if (existing) {
                    WriteFile(kTftpFile, "[global]\nversion=\"1\"\n");
                }
                if (c.fwJunk) {
                    WriteFile(TENV_FW_RULE_DIR "/junk", "");
                }
                SetToolAnswer("tenvroutertool", c.routerOut, c.routerStatus);
                Section tftp(section, {{69, 0}}, TENV_SERVICE_PROTO_UDP);
                TENV_SERVICE_CONF_SET_INFO info = TftpRequest();
                info.checkMask = 7;
                EXPECT_EQ(TENVServiceConfSectionSet(&info, &tftp.s), c.ret);
                EXPECT_NE(SyslogText().find(c.message), std::string::npos);
                // A file this call made goes with the failure; an older one
                // keeps the section written before the failing step.
                const bool kept = existing || c.ret == 0;
                EXPECT_EQ(PathExists(kTftpFile), kept);
                if (kept) {
                    EXPECT_EQ(SectionValue(kTftpFile, section, "dst.ports"), "69/udp");
                }
            }
        }
    }
}

TEST_F(ServiceConfSetTest, PortConflictRefused)
{
    WriteFile(TENV_SERVICE_CONF_DIR_PACKAGE "/other.sc",
              "[OTHER]\ntitle=\"Other\"\ndesc=\"Other\"\ndst.ports=\"60:70/udp\"\n");
    Tftp tftp;
    const TENV_SERVICE_CONF_SET_INFO info = TftpRequest();
    EXPECT_EQ(TENVServiceConfSectionSet(&info, &tftp.s), -1);
    EXPECT_NE(SyslogText().find("Port conflict with existing ports! (port: 69/udp)"), std::string::npos);
    EXPECT_FALSE(PathExists(kTftpFile));
    // Its own older definition is no conflict.
    WriteFile(TENV_SERVICE_CONF_DIR_PACKAGE "/other.sc",
              "[TFTP]\ntitle=\"Other\"\ndesc=\"Other\"\ndst.ports=\"60:70/udp\"\n");
    EXPECT_EQ(TENVServiceConfSectionSet(&info, &tftp.s), 0);
}

TEST_F(ServiceConfSetTest, FailedWriteFailsTheRegistration)
{
    // A services folder with no room left: the section cannot be written.
    ASSERT_EQ(system("mkdir -p " TENV_SERVICE_CONF_DIR_SYSTEM), 0);
    ASSERT_EQ(mount("tmpfs", TENV_SERVICE_CONF_DIR_SYSTEM, "tmpfs", 0, "size=4k"), 0) << strerror(errno);
    WriteFile(TENV_SERVICE_CONF_DIR_SYSTEM "/filler", std::string(4096, 'x'));
    Tftp tftp;
    const TENV_SERVICE_CONF_SET_INFO info = TftpRequest();
    EXPECT_EQ(TENVServiceConfSectionSet(&info, &tftp.s), -1);
    EXPECT_NE(SyslogText().find("Failed to write section(TFTP) into " + std::string(kTftpFile)), std::string::npos);
    EXPECT_FALSE(PathExists(kTftpFile));
}

// One process re-registers its section (a rewrite of the file) while another
// adds sections of its own (appends): every section stays.
TEST_F(ServiceConfSetTest, DefinitionWritersAtOnceKeepEverySection)
{
    const std::string path = TENV_SERVICE_CONF_DIR_PACKAGE "/pkg.sc";
    ASSERT_TRUE(WriteFile(path, "[global]\nversion=\"1\"\n[again]\ntitle=\"A\"\ndesc=\"A\"\ndst.ports=\"2000/tcp\"\n"));
    constexpr int kRounds = 20;
    EXPECT_TRUE(qvxtest::BothAtOnce([](int p) {
        for (int i = 0; i < kRounds; i++) {
            const std::string name = p == 0 ? "again" : "add" + std::to_string(i);
            Section section(name.c_str(), {{p == 0 ? 2000u : 3000u + i, 0}}, TENV_SERVICE_PROTO_TCP);
            const TENV_SERVICE_CONF_SET_INFO info = Request(1, 1, 1, 4, "pkg.sc", name.c_str(), 2);
            if (TENVServiceConfSectionSet(&info, &section.s) != 0) {
                return 1;
            }
        }
        return 0;
    }));
    qvx::SzList sections(512);
    ASSERT_EQ(TLIBCFileEnumSection(path.c_str(), sections.addr()), kRounds + 2);
    for (int i = 0; i < kRounds; i++) {
        EXPECT_EQ(SectionValue(path.c_str(), ("add" + std::to_string(i)).c_str(), "dst.ports"),
                  std::to_string(3000 + i) + "/tcp");
    }
    EXPECT_EQ(SectionValue(path.c_str(), "again", "dst.ports"), "2000/tcp");
}

// Two services registered at once on one port: one of them is refused, the
// conflict checked under the lock its write holds.
TEST_F(ServiceConfSetTest, DefinitionsOnOnePortAtOnceOneRefused)
{
    constexpr int kRounds = 30;
    EXPECT_TRUE(qvxtest::BothAtOnce([](int p) {
        const std::string file = "p" + std::to_string(p) + ".sc";
        for (int i = 0; i < kRounds; i++) {
            const std::string name = "s" + std::to_string(p) + "x" + std::to_string(i);
            Section section(name.c_str(), {{41000u + i, 0}}, TENV_SERVICE_PROTO_TCP);
            const TENV_SERVICE_CONF_SET_INFO info = Request(1, 1, 1, 4, file.c_str(), name.c_str(), 2);
            TENVServiceConfSectionSet(&info, &section.s);
        }
        return 0;
    }));
    for (int i = 0; i < kRounds; i++) {
        int kept = 0;
        for (int p = 0; p < 2; p++) {
            const std::string path = TENV_SERVICE_CONF_DIR_PACKAGE "/p" + std::to_string(p) + ".sc";
            const std::string name = "s" + std::to_string(p) + "x" + std::to_string(i);
            kept += SectionValue(path.c_str(), name.c_str(), "dst.ports") != "(none)";
        }
        EXPECT_EQ(kept, 1) << "port " << 41000 + i;
    }
}

// The firewall and the router read the definitions as root: under a umask of
// 0 the folder and file made are still root's alone, and a file others could
// write is made so on its next write.
TEST_F(ServiceConfSetTest, DefinitionsMadeRootsAloneWhateverTheUmask)
{
    const std::string dir = TENV_SERVICE_CONF_DIR_PACKAGE;
    ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
    const mode_t old = umask(0);
    Tftp tftp;
    const TENV_SERVICE_CONF_SET_INFO info = Request(1, 1, 1, 4, "tftp.sc", "TFTP", 2);
    EXPECT_EQ(TENVServiceConfSectionSet(&info, &tftp.s), 0);
    auto mode = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(dir), 0755u);
    EXPECT_EQ(mode(dir + "/tftp.sc"), 0644u);
    ASSERT_EQ(chmod((dir + "/tftp.sc").c_str(), 0666), 0);
    EXPECT_EQ(TENVServiceConfSectionSet(&info, &tftp.s), 0);
    EXPECT_EQ(mode(dir + "/tftp.sc"), 0644u);
    umask(old);
}

TEST_F(ServiceConfSetTest, BadRequestsRefused)
{
    struct Case {
        const char* name;
        void (*change)(TENV_SERVICE_CONF_SET_INFO*, TENV_SERVICE_CONF_SECTION*);
    };
    const Case cases[] = {
        {"file ../x", [](auto* i, auto*) { strcpy(i->szFileName, "../x"); }},
        {"file a/b", [](auto* i, auto*) { strcpy(i->szFileName, "a/b"); }},
        {"file ..", [](auto* i, auto*) { strcpy(i->szFileName, ".."); }},
        {"file with newline", [](auto* i, auto*) { strcpy(i->szFileName, "a\nb"); }},
        {"empty file", [](auto* i, auto*) { i->szFileName[0] = '\0'; }},
        {"id -x", [](auto* i, auto*) { strcpy(i->szServiceId, "-x"); }},
        {"id with blank", [](auto* i, auto*) { strcpy(i->szServiceId, "a b"); }},
        {"empty id", [](auto* i, auto*) { i->szServiceId[0] = '\0'; }},
        {"section -x", [](auto*, auto* s) { strcpy(s->szName, "-x"); }},
        {"section a]b", [](auto*, auto* s) { strcpy(s->szName, "a]b"); }},
        {"title with newline", [](auto*, auto* s) { strcpy(s->szTitle, "T\n[x]"); }},
        {"empty desc", [](auto*, auto* s) { s->szDesc[0] = '\0'; }},
        {"action 3", [](auto* i, auto*) { i->action = 3; }},
        {"reload 32", [](auto* i, auto*) { i->reloadFlags = 32; }},
        {"mask 0", [](auto* i, auto*) { i->checkMask = 0; }},
        {"write mode 4", [](auto* i, auto*) { i->writeMode = 4; }},
        {"directory 0", [](auto* i, auto*) { i->directory = 0; }},
        {"unterminated file name", [](auto* i, auto*) { memset(i->szFileName, 'a', sizeof(i->szFileName)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tftp tftp;
        TENV_SERVICE_CONF_SET_INFO info = TftpRequest();
        info.checkMask = 7;
        c.change(&info, &tftp.s);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVServiceConfSectionSet(&info, &tftp.s), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    }
    Tftp noPorts;
    TENVServicePortInfoFree(noPorts.s.pDstPorts);
    noPorts.s.pDstPorts = nullptr;
    const TENV_SERVICE_CONF_SET_INFO info = TftpRequest();
    EXPECT_EQ(TENVServiceConfSectionSet(&info, &noPorts.s), -1);
    EXPECT_EQ(TENVServiceConfSectionSet(nullptr, &noPorts.s), -1);
    EXPECT_EQ(ToolCallOrder(), Calls{});
    EXPECT_FALSE(PathExists(TENV_SERVICE_CONF_DIR_SYSTEM "/x"));
    EXPECT_FALSE(PathExists(TENV_SERVICE_CONF_DIR_SYSTEM "/a"));
}

TEST_F(ServiceConfSetTest, ServRestartByFlags)
{
    struct Case {
        int flags;
        int ret;
        Calls calls;
    };
    const std::string firewall = "S01iptables.sh force-reload 0 /etc/firewall";
    const std::string router = "tenvroutertool --hup";
    const std::string relay = "S13tenvrelayd.sh hup";
    const Case cases[] = {
        {1, 0, {firewall, relay}},
        {2, 0, {router, relay}},
        {3, 0, {firewall, router, relay}},
        {4, 0, {}},
        {0, -1, {}},
        {32, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ResetAppliance();
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVServiceConfServRestart(c.flags), c.ret);
        EXPECT_EQ(ToolCallOrder(), c.calls);
        if (c.ret < 0) {
            EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        }
    }
    // A failed reload fails it, before the relay daemon.
    ResetAppliance();
    SetToolAnswer("tenvroutertool", "", 1, "--hup");
    EXPECT_EQ(TENVServiceConfServRestart(2), -1);
    EXPECT_EQ(ToolCallOrder(), Calls{router});
    SetToolAnswer("S01iptables.sh", "", 1);
    EXPECT_EQ(TENVServiceConfServRestart(1), -1);
}

// ---- Staging -------------------------------------------------------------------

std::string Twin(const std::string& item) { return item + ".tmp." + std::to_string(getpid()); }

// "path=content" of each regular file below root (sorted), to compare trees.
std::string Tree(const std::string& root)
{
    qvxtest::RunResult r = ApplianceTest::Run(
        {"/bin/sh", "-c",
         "cd \"$1\" 2>/dev/null && find . -type f | sort | while read f; do echo \"$f=$(cat \"$f\")\"; done", "sh",
         root});
    return r.out;
}

TEST_F(ServiceConfSetTest, StagingBeginCommitAbort)
{
    const std::string services = TENV_SERVICE_CONF_DIR_SYSTEM;
    const std::string firewall = TENV_FW_RULE_DIR;
    const std::string forward = TENVPortForwardConfPathGet();
    WriteFile(services + "/a.sc", "[a]\ntitle=\"A\"\n");
    WriteFile(services + "/b.sc", "[b]\ntitle=\"B\"\n");
    WriteFile(firewall + "/eth0.conf", "[ADAPTER eth0]\npolicy=\"allow\"\n");
    WriteFile(forward, "[rule1]\nservice_id=\"x\"\n");
    const std::vector<std::string> items = {services, firewall, forward};
    std::vector<std::string> saved;
    for (const std::string& item : items) {
        saved.push_back(Tree(item) + ReadFile(item));
    }
    auto state = [&](bool twins) {
        std::vector<std::string> out;
        for (const std::string& item : items) {
            const std::string path = twins ? Twin(item) : item;
            out.push_back(Tree(path) + ReadFile(path));
        }
        return out;
    };
    TENV_SERVICE_CONF_SET_INFO info = TftpRequest();
    info.checkMask = 7;

    ASSERT_EQ(TENVServiceConfBegin(&info), 0);
    EXPECT_EQ(state(true), saved);
    // The items change; Commit puts the saved copies back and the twins go.
    WriteFile(services + "/a.sc", "changed");
    WriteFile(services + "/c.sc", "new");
    WriteFile(firewall + "/eth0.conf", "changed");
    WriteFile(forward, "changed");
    ASSERT_EQ(TENVServiceConfCommit(&info), 0);
    EXPECT_EQ(state(false), saved);
    for (const std::string& item : items) {
        EXPECT_FALSE(PathExists(Twin(item))) << item;
    }
    // Abort leaves the items as they are and drops the twins.
    ASSERT_EQ(TENVServiceConfBegin(&info), 0);
    WriteFile(forward, "changed");
    ASSERT_EQ(TENVServiceConfAbort(&info), 0);
    EXPECT_EQ(ReadFile(forward), "changed");
    for (const std::string& item : items) {
        EXPECT_FALSE(PathExists(Twin(item))) << item;
    }
    // Without twins there is nothing to move back.
    EXPECT_EQ(TENVServiceConfCommit(&info), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_PATH_KIND);
}

// Commit puts back what Begin saved, so a staging keeps the definitions and
// the router's rules to itself until it ends: its own registrations join it,
// another process's waits and, when the staging outlasts it, fails, but is
// never undone. Once the staging ends, by a commit, an abort or its caller's
// death, the next registration goes through at once.
TEST_F(ServiceConfSetTest, StagingKeepsOtherCallersRegistrationsOut)
{
    const std::string path = TENV_SERVICE_CONF_DIR_PACKAGE "/pkg.sc";
    const char* forward = TENVPortForwardConfPathGet();
    ASSERT_TRUE(WriteFile(path, "[global]\nversion=\"1\"\n"));
    ASSERT_TRUE(WriteFile(forward, "[rule1]\nprotocol name=\"tcp\"\ns_port=\"8080\"\nr_port=\"8080\"\n"));
    SetToolAnswer("tenvroutertool", "OK\n");
    TENV_SERVICE_CONF_SET_INFO staging = Request(1, 1, 1, 6, "pkg.sc", "mine", 2);
    // Registers the section "name" (on its own port) from another process:
    // its definition (check mask 4) or its router rule (2).
    auto other = [](const char* name, unsigned port, int mask = 4) {
        return InChild([name, port, mask] {
            Section section(name, {{port, 0}}, TENV_SERVICE_PROTO_TCP);
            const TENV_SERVICE_CONF_SET_INFO info = Request(1, 1, 1, mask, "pkg.sc", name, 2);
            return TENVServiceConfSectionSet(&info, &section.s) == 0 ? 0 : 1;
        });
    };
    ASSERT_EQ(TENVServiceConfBegin(&staging), 0);
    Section mine("mine", {{4100, 0}}, TENV_SERVICE_PROTO_TCP);
    EXPECT_EQ(TENVServiceConfSectionSet(&staging, &mine.s), 0);
    // Two other callers at once (each waits out the staging's hold).
    int during[2] = {-1, -1};
    EXPECT_TRUE(qvxtest::BothAtOnce([&](int p) {
        const int rc = p == 0 ? other("during", 4101) : other("svcB", 18080, 2);
        return WriteFile("/tmp/during" + std::to_string(p), std::to_string(rc)) ? 0 : 1;
    }));
    for (int p = 0; p < 2; ++p) {
        during[p] = std::stoi(ReadFile("/tmp/during" + std::to_string(p)));
    }
    ASSERT_EQ(TENVServiceConfCommit(&staging), 0);
    // The staging's own section and rule went with the commit; the other
    // callers' are there exactly when they were told they were written.
    EXPECT_EQ(SectionValue(path.c_str(), "mine", "dst.ports"), "(none)");
    EXPECT_EQ(SectionValue(forward, "mine", "r_port"), "(none)");
    EXPECT_EQ(SectionValue(path.c_str(), "during", "dst.ports"), during[0] == 0 ? "4101/tcp" : "(none)");
    EXPECT_EQ(SectionValue(forward, "svcB", "r_port"), during[1] == 0 ? "18080" : "(none)");
    EXPECT_EQ(SectionValue(forward, "rule1", "r_port"), "8080");
    EXPECT_EQ(other("afterCommit", 4102), 0);
    EXPECT_EQ(other("ruleAfterCommit", 4105, 2), 0);
    EXPECT_EQ(SectionValue(forward, "ruleAfterCommit", "r_port"), "4105");

    ASSERT_EQ(TENVServiceConfBegin(&staging), 0);
    ASSERT_EQ(TENVServiceConfAbort(&staging), 0);
    EXPECT_EQ(other("afterAbort", 4103), 0);

    {
        qvxtest::ChildHolder dead([&staging] { return TENVServiceConfBegin(&staging); });
        ASSERT_EQ(dead.rc(), 0);
        dead.Kill();
    }
    EXPECT_EQ(other("afterDeath", 4104), 0);
    for (const char* name : {"afterCommit", "afterAbort", "afterDeath"}) {
        EXPECT_NE(SectionValue(path.c_str(), name, "dst.ports"), "(none)") << name;
    }
}

// The twins of a caller killed before its commit or abort go at the next
// staging, with their guards or without; a live caller's, guarded, stay.
TEST_F(ServiceConfSetTest, StagingTakesAwayTheTwinsOfKilledCallers)
{
    const std::string firewall = TENV_FW_RULE_DIR;
    const std::string forward = TENVPortForwardConfPathGet();
    WriteFile(firewall + "/eth0.conf", "[ADAPTER eth0]\n");
    WriteFile(forward, "[rule1]\n");
    for (const std::string& item : {firewall, forward}) {
        for (const char* pid : {"99999", "99998", "99997"}) {
            WriteFile(item + ".tmp." + pid + (item == firewall ? "/eth0.conf" : ""), "old");
        }
        WriteFile(item + ".tmp.99998.lock", "");
    }
    qvx::Fd live = qvx::CreateHeld(AT_FDCWD, (firewall + ".tmp.99997.lock").c_str(), 0644);
    ASSERT_TRUE(live);
    TENV_SERVICE_CONF_SET_INFO info = TftpRequest();
    info.checkMask = 3;
    ASSERT_EQ(TENVServiceConfBegin(&info), 0);
    ASSERT_EQ(TENVServiceConfCommit(&info), 0);
    for (const std::string& item : {firewall, forward}) {
        for (const char* pid : {"99999", "99998"}) {
            EXPECT_FALSE(PathExists(item + ".tmp." + pid)) << item << pid;
            EXPECT_FALSE(PathExists(item + ".tmp." + pid + ".lock")) << item << pid;
        }
        EXPECT_FALSE(PathExists(Twin(item) + ".lock")) << item;
    }
    EXPECT_EQ(ReadFile(firewall + ".tmp.99997/eth0.conf"), "old");
    EXPECT_FALSE(PathExists(forward + ".tmp.99997"));  // held by nobody
}

// A commit killed between its steps leaves the new content at the twin or
// in the item's place and the old one at the item or aside; the next
// staging of any caller keeps the new content in the item's place.
TEST_F(ServiceConfSetTest, StagingFinishesACommitCutInTheMiddle)
{
    struct Case {
        const char* name;
        const char* item;  // what each of the three holds after the cut
        const char* twin;  // (nullptr: nothing at the name)
        const char* aside;
        const char* kept;             // what the item holds after the next staging
        const char* older = nullptr;  // the twin of another dead caller, sorted first
    };
    const Case cases[] = {
        {"removed, not moved back", nullptr, "new", nullptr, "new"},
        {"moved aside, twin not in", nullptr, "new", "old", "new"},
        {"moved aside, twin not in, an older twin beside", nullptr, "new", "old", "new", "older"},
        {"twin in, aside left", "new", nullptr, "old", "new"},
        {"swapped, old at the twin", "new", "old", nullptr, "new"},
        {"aside alone", nullptr, nullptr, "old", "old"},
    };
    const std::string firewall = TENV_FW_RULE_DIR;
    const std::string forward = TENVPortForwardConfPathGet();
    const std::string services = TENV_SERVICE_CONF_DIR_SYSTEM;
    // Each item with the file that stands for its content.
    const std::vector<std::pair<std::string, std::string>> items = {
        {firewall, "/eth0.conf"}, {forward, ""}, {services, "/a.sc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        ASSERT_EQ(system(("rm -rf " + firewall + " " + forward + " " + services).c_str()), 0);
        for (const auto& [item, file] : items) {
            const std::pair<std::string, const char*> laid[] = {{item, c.item},
                                                                {item + ".tmp.99999", c.twin},
                                                                {item + ".tmp.99999.old", c.aside},
                                                                {item + ".tmp.10000", c.older}};
            for (const auto& [path, content] : laid) {
                if (content != nullptr) {
                    ASSERT_TRUE(WriteFile(path + file, content));
                }
            }
        }
        TENV_SERVICE_CONF_SET_INFO info = TftpRequest();
        info.checkMask = 7;
        ASSERT_EQ(TENVServiceConfBegin(&info), 0);
        for (const auto& [item, file] : items) {
            EXPECT_EQ(ReadFile(item + file), c.kept) << item;
            EXPECT_EQ(ReadFile(Twin(item) + file), c.kept) << item;
            for (const char* left :
                 {".tmp.99999", ".tmp.99999.old", ".tmp.99999.lock", ".tmp.10000", ".tmp.10000.lock"}) {
                EXPECT_FALSE(PathExists(item + left)) << item << left;
            }
        }
        ASSERT_EQ(TENVServiceConfAbort(&info), 0);
    }
}

// A commit killed after any one rename of its move back, with the swap of
// two names or on a kernel without it (the old content moved aside before
// the twin goes in), then another staging: every item holds what the twin
// held, and nothing of the dead caller is left.
TEST_F(ServiceConfSetTest, StagingCommitKilledAtEachRename)
{
    const std::string firewall = TENV_FW_RULE_DIR;
    const std::string forward = TENVPortForwardConfPathGet();
    const std::string services = TENV_SERVICE_CONF_DIR_SYSTEM;
    // Each item with the file that stands for its content.
    const std::vector<std::pair<std::string, std::string>> items = {
        {services, "/a.sc"}, {firewall, "/eth0.conf"}, {forward, ""}};
    struct Case {
        bool swap;
        std::string kill;  // the rename after which the commit dies
        size_t moved;      // the items moved back by then
    };
    std::vector<Case> cases;
    for (size_t i = 0; i < items.size(); i++) {
        const auto& [item, file] = items[i];
        cases.push_back({true, "req=exchange path=" + item, i + 1});
        cases.push_back({false, "req=rename path=" + item, i + 1});
        if (!file.empty()) {
            cases.push_back({false, "req=rename path=" + item + ".tmp.*.old", i + 1});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kill + (c.swap ? "" : ", no swap"));
        ResetAppliance();
        for (const auto& [item, file] : items) {
            ASSERT_TRUE(WriteFile(item + file, "saved"));
        }
        if (!c.swap) {
            qvxtest::KDouble::AddRule("fail call=rename req=exchange errno=EINVAL");
        }
        qvxtest::KDouble::AddRule("kill call=rename " + c.kill);
        TENV_SERVICE_CONF_SET_INFO info = TftpRequest();
        info.checkMask = 7;
        EXPECT_EQ(InChild([&] {
                      if (TENVServiceConfBegin(&info) != 0) {
                          return 1;
                      }
                      for (const auto& [item, file] : items) {
                          WriteFile(item + file, "changed");
                          if (!file.empty()) {
                              WriteFile(item + "/new.conf", "new");
                          }
                      }
                      TENVServiceConfCommit(&info);
                      return 2;
                  }),
                  128 + SIGKILL);
        qvxtest::KDouble::Clear();
        ASSERT_EQ(TENVServiceConfBegin(&info), 0);
        ASSERT_EQ(TENVServiceConfAbort(&info), 0);
        // An item the commit had not come to keeps its change, whole.
        for (size_t i = 0; i < items.size(); i++) {
            const auto& [item, file] = items[i];
            EXPECT_EQ(ReadFile(item + file), i < c.moved ? "saved" : "changed") << item;
            if (!file.empty()) {
                EXPECT_EQ(PathExists(item + "/new.conf"), i >= c.moved) << item;
            }
            const std::string folder = item.substr(0, item.rfind('/'));
            const std::string name = item.substr(folder.size() + 1);
            const std::string left =
                Run({"/bin/sh", "-c", "ls -a \"$1\" | grep -F \"$2.tmp\"", "sh", folder, name}).out;
            EXPECT_EQ(left, "") << item;
        }
    }
}

TEST_F(ServiceConfSetTest, StagingSelectionAndHalfwayFailure)
{
    const std::string services = TENV_SERVICE_CONF_DIR_PACKAGE;
    WriteFile(services + "/a.sc", "[a]\n");
    WriteFile(TENV_FW_RULE_DIR "/eth0.conf", "[ADAPTER eth0]\n");
    // No port-forward file: Begin fails at the third item and takes back the
    // two twins it made.
    TENV_SERVICE_CONF_SET_INFO info = TftpRequest();
    info.checkMask = 7;
    info.directory = 2;
    EXPECT_EQ(TENVServiceConfBegin(&info), -1);
    EXPECT_FALSE(PathExists(Twin(services)));
    EXPECT_FALSE(PathExists(Twin(TENV_FW_RULE_DIR)));
    EXPECT_FALSE(PathExists(Twin(TENVPortForwardConfPathGet())));
    EXPECT_EQ(ReadFile(services + "/a.sc"), "[a]\n");

    // Directory 3 selects neither services folder; the firewall folder alone.
    info.checkMask = 5;
    info.directory = 3;
    ASSERT_EQ(TENVServiceConfBegin(&info), 0);
    EXPECT_FALSE(PathExists(Twin(TENV_SERVICE_CONF_DIR_SYSTEM)));
    EXPECT_FALSE(PathExists(Twin(services)));
    EXPECT_EQ(ReadFile(Twin(TENV_FW_RULE_DIR) + "/eth0.conf"), "[ADAPTER eth0]\n");
    EXPECT_EQ(TENVServiceConfAbort(&info), 0);
    EXPECT_FALSE(PathExists(Twin(TENV_FW_RULE_DIR)));

    struct Bad {
        int mask;
        int directory;
    };
    for (Bad b : {Bad{16, 1}, Bad{0, 1}, Bad{4, 0}, Bad{4, 4}}) {
        SCOPED_TRACE(std::to_string(b.mask) + "/" + std::to_string(b.directory));
        info.checkMask = b.mask;
        info.directory = b.directory;
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVServiceConfBegin(&info), -1);
        EXPECT_EQ(TENVServiceConfCommit(&info), -1);
        EXPECT_EQ(TENVServiceConfAbort(&info), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    }
    EXPECT_EQ(TENVServiceConfBegin(nullptr), -1);
}

// The path helpers' removal (also of a copy's target) keeps to the file
// system of what it removes: a file system mounted below keeps what it holds
// and the call fails; a link goes as a link.
TEST_F(ServiceConfSetTest, PathRemovalStaysOnItsFileSystem)
{
    WriteFile("/tmp/target/old", "old");
    WriteFile("/tmp/source/new", "new");
    ASSERT_EQ(mkdir("/tmp/target/mnt", 0755), 0);
    ASSERT_EQ(mount("tmpfs", "/tmp/target/mnt", "tmpfs", 0, nullptr), 0);
    WriteFile("/tmp/target/mnt/mine", "mine");
    TLIBCErrSetCode(0);
    EXPECT_EQ(SERVICEIPathCopy("/tmp/source", "/tmp/target", 0), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_CHILD);
    EXPECT_EQ(SERVICEIPathRemove("/tmp/target"), -1);
    EXPECT_EQ(ReadFile("/tmp/target/mnt/mine"), "mine");
    EXPECT_FALSE(PathExists("/tmp/target/old"));
    ASSERT_EQ(umount("/tmp/target/mnt"), 0);

    ASSERT_EQ(symlink("/tmp/source", "/tmp/target/link"), 0);
    EXPECT_EQ(SERVICEIPathCopy("/tmp/source", "/tmp/target", 0), 0);
    EXPECT_EQ(ReadFile("/tmp/target/new"), "new");
    EXPECT_EQ(ReadFile("/tmp/source/new"), "new");
}

}  // namespace
