// Firewall services, adapter rule files, the check that a rule names a
// service, and the reload through the firewall's start-up script.
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "core/szlist.h"
#include "services/firewall.h"
#include "services/ftp.h"
#include "settings.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::Default;
using qvxtest::Setting;

class FirewallTest : public ApplianceTest {};

// Comma-joins a string list in index order, for example items 137 and 138 give "137,138"; a null
// list gives "", so a service with no port list compares equal to "".
std::string Joined(const TLIBSZLIST* list)
{
    std::string out;
    for (int i = 0; list != nullptr && i < list->nItem; ++i) {
        out += (i == 0 ? "" : ",") + std::string(TLIBCSzListGet(list, i));
    }
    return out;
}

// The service list in list order, each "id" or "id=ports" for the ids asked.
struct Services {
    // Head of the enumerated service list, owned by this object and released in the destructor;
    // every pointer that Find returns lives only as long as this object.
    TENV_FW_SERVICE* list = nullptr;
    int count = 0;
    // The count returned by the enumeration; the tests expect it to equal the number of nodes
    // reachable through next.
    Services() { count = TENVFirewallServiceEnum(&list); }
    ~Services() { TENVFirewallServiceFree(list); }
    std::string Ids() const
    {
        std::string out;
        for (const TENV_FW_SERVICE* p = list; p != nullptr; p = p->next) {
            out += (out.empty() ? "" : " ") + std::string(p->szId);
        }
        return out;
    }
    const TENV_FW_SERVICE* Find(const char* id) const { return TENVFirewallServiceFind(list, id); }
    std::string Dst(const char* id) const
    {
        const TENV_FW_SERVICE* s = Find(id);
        // "(none)" marks a service that is not listed at all, while a listed service with no
        // destination ports joins to "".
        return s == nullptr ? "(none)" : Joined(s->dst.pPorts);
    }
};

TEST_F(FirewallTest, BuiltinServicesInReverseTableOrder)
{
    // One enumeration with no settings, so the rows that need "httpport" or the WebDAV ports are
    // absent and the rest appear in the order shown.
    Services s;
    // Without "httpport", "WebDavPort" and "secure_WebDavPort" their rows drop out.
    EXPECT_EQ(s.Ids(),
              "ipp lpr pm84 bonjour iscsitrg mfp surveillance_ipcam snmp ftp afp cifs nfs https http findhostd "
              "ups_server netbkp mysql kvr_https kvr ssh telnet");
    EXPECT_EQ(s.count, 22);
    const TENV_FW_SERVICE* cifs = s.Find("cifs");
    ASSERT_NE(cifs, nullptr);
    EXPECT_EQ(Joined(cifs->dst.pPorts), "137,138,139,445");
    EXPECT_EQ(cifs->dst.protocol, 1);
    EXPECT_EQ(Joined(cifs->src.pPorts), "137");
    EXPECT_EQ(cifs->src.protocol, 2);
    const TENV_FW_SERVICE* bonjour = s.Find("bonjour");
    ASSERT_NE(bonjour, nullptr);
    EXPECT_STREQ(bonjour->szDescKey, "firewall_service_opt_bonjour");
    EXPECT_STREQ(bonjour->szTitleKey, "firewall_service_desc_bonjour");
    EXPECT_EQ(bonjour->bPortForward, 0);
    EXPECT_EQ(s.Dst("nfs"), "111,2049,892");
    EXPECT_EQ(s.Find("nfs")->dst.protocol, 3);
    // Ranges stay as "low-high" text in the port list; they are not expanded into single ports.
    EXPECT_EQ(s.Dst("mfp"), "3240-3259");
    EXPECT_EQ(s.Dst("surveillance_ipcam"), "55900-55910");
}

TEST_F(FirewallTest, PortsFromTheSettings)
{
    int pasv[2];
    ASSERT_EQ(TENVFtpDefaultPasvPortGet(pasv), 0);
    // Built from the FTP module's own default passive range, so the "ftp zero range" case follows
    // whatever that default is.
    const std::string defaultPasv = std::to_string(pasv[0]) + "-" + std::to_string(pasv[1]);
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> settings;
        const char* id;
        std::string dst;
    } cases[] = {
        {"admin port absent", {}, "kvr", "5000"},
        {"admin port set", {{"admin_port", "5005"}}, "kvr", "5005"},
        {"secure admin port absent", {{"admin_port", "5005"}}, "kvr_https", "5000"},
        {"secure admin port set", {{"secure_admin_port", "5001"}}, "kvr_https", "5001"},
        {"addport absent, httpport set", {{"httpport", "8080"}}, "http_extra", "8080"},
        {"addport no", {{"addport", "no"}, {"httpport", "8080"}}, "http_extra", "(none)"},
        {"addport YES", {{"addport", "YES"}, {"httpport", "8080"}}, "http_extra", "8080"},
        {"WebDAV on", {{"WebDavPort", "5005"}}, "webdav_http", "5005"},
        {"WebDAV off", {{"runWebDav", "no"}, {"WebDavPort", "5005"}}, "webdav_http", "(none)"},
        {"secure WebDAV", {{"secure_WebDavPort", "5006"}}, "webdavs_https", "5006"},
        {"ftp defaults", {}, "ftp", "21"},
        {"ftp range",
         {{"ftpport", "2121"}, {"ftplowport", "60000"}, {"ftphighport", "60100"}},
         "ftp",
         "2121,60000-60100"},
        {"ftp zero range", {{"ftplowport", "0"}, {"ftphighport", "0"}}, "ftp", "21," + defaultPasv},
        {"ftp half range", {{"ftplowport", "60000"}}, "ftp", "21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a reset appliance, so a setting from an earlier case cannot leak
        // into a later one.
        ResetAppliance();
        for (const auto& [key, value] : c.settings) {
            Setting(key, value);
        }
        Services s;
        // Cases worth noting: kvr_https ignores admin_port and stays 5000. Addport counts as on
        // when absent or "YES" and only "no" drops http_extra. A zero passive range falls back to
        // the default range. Setting only ftplowport leaves the range out, so "21" remains.
        EXPECT_EQ(s.Dst(c.id), c.dst);
    }
}

TEST_F(FirewallTest, SupportKeyDisablesButKeeps)
{
    Default("supportmysql", "no");
    Default("netbkp", "YES");
    // The [global] section's support_key ties the pkg service to the "supportpkg" setting. The
    // file under /usr/local has no key, so "free" stays enabled.
    WriteFile("/usr/tenv/etc/services.d/pkg",
              "[global]\nsupport_key=\"supportpkg\"\n"
              "[pkg]\ntitle=\"t\"\ndesc=\"d\"\ndst.ports=\"1\"\n");
    WriteFile("/usr/local/etc/services.d/free", "[free]\ntitle=\"t\"\ndesc=\"d\"\ndst.ports=\"2\"\n");
    Default("supportpkg", "off");
    Services s;
    struct Case {
        const char* id;
        int enabled;
    } cases[] = {{"mysql", 0}, {"netbkp", 1}, {"ups_server", 1}, {"telnet", 1}, {"pkg", 0}, {"free", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const TENV_FW_SERVICE* svc = s.Find(c.id);
        ASSERT_NE(svc, nullptr);
        EXPECT_EQ(svc->bEnabled, c.enabled);
    }
}

TEST_F(FirewallTest, DefinitionServicesComeFirst)
{
    WriteFile("/usr/tenv/etc/services.d/a",
              "[a1]\ntitle=\"Title\"\ndesc=\"Desc\"\ntitle_key=\"pkg:t\"\ndesc_key=\"pkg:d\"\nport_forward=\"yes\"\n"
              "src.ports=\"1000/udp\"\ndst.ports=\"80,90:85/tcp\"\n"
              "[a2]\ntitle=\"t\"\ndesc=\"d\"\ndst.ports=\"7\"\n");
    WriteFile("/usr/local/etc/services.d/b", "[b1]\ntitle=\"t\"\ndesc=\"d\"\ndst.ports=\"8\"\n");
    Services s;
    EXPECT_EQ(s.count, 25);
    EXPECT_EQ(s.Ids().substr(0, 19), "a1 a2 b1 ipp lpr pm");
    const TENV_FW_SERVICE* a1 = s.Find("a1");
    ASSERT_NE(a1, nullptr);
    // "90:85" is read as the range 85-90 and ends up ahead of 80.
    EXPECT_EQ(Joined(a1->dst.pPorts), "85-90,80");  // the reader's list order
    EXPECT_EQ(a1->dst.protocol, 1);
    EXPECT_EQ(Joined(a1->src.pPorts), "1000");
    EXPECT_EQ(a1->src.protocol, 2);
    EXPECT_STREQ(a1->szTitle, "Title");
    // The section is the text before the colon of desc_key "pkg:d".
    EXPECT_STREQ(a1->szDescSection, "pkg");
    EXPECT_EQ(a1->bPortForward, 1);
    EXPECT_EQ(s.Find("a2")->dst.protocol, 3);
    // A service without src.ports gets a null source list, not an empty one.
    EXPECT_EQ(s.Find("a2")->src.pPorts, nullptr);
}

TEST_F(FirewallTest, PortsParseRefusesBadItems)
{
    struct Case {
        const char* text;
        int rc;
        const char* items;
    } cases[] = {{"23", 0, "23"},   {"1234,9997", 0, "1234,9997"},    {"65535", 0, "65535"},
                 {"65536", -1, ""}, {"99999999999999999999", -1, ""}, {"8a", -1, ""},
                 {"1,,2", -1, "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh list for every case, so the items checked are only those this parse appended.
        TLIBSZLIST* list = TLIBCSzListAlloc(512);
        EXPECT_EQ(FIREWALLIPortsParse(c.text, &list), c.rc);
        // "1,,2" fails but keeps the "1" appended before the empty item: the list is not rolled
        // back on failure. Values above 65535, overflowing digits and non-digits leave it empty.
        EXPECT_EQ(Joined(list), c.items);
        TLIBCSzListFree(list);
    }
    EXPECT_NE(SyslogText().find("illegal ports number, port=65536"), std::string::npos);
    // 3 is accepted and returned unchanged, while 4 gives 0.
    EXPECT_EQ(FIREWALLIProtocolCheck(3), 3);
    EXPECT_EQ(FIREWALLIProtocolCheck(4), 0);
}

TEST_F(FirewallTest, AdapterRules)
{
    WriteFile("/etc/firewall/eth0.conf",
              "[ADAPTER_eth0]\npolicy=\"1\"\n"
              "[RULE_3]\nports=\"SYS:ftp,nosuch\"\nenabled=\"1\"\nsource=\"0.0.0.0\"\n"
              "protocol=\"0\"\nallow=\"1\"\n"
              "[RULE_4]\nports=\"SYS:nosuch\"\nenabled=\"1\"\nsource=\"\"\nprotocol=\"2\"\n"
              "allow=\"0\"\n"
              "[RULE_5]\nports=\"22,100-200\"\nenabled=\"0\"\nsource=\"10.0.0.0/8\"\n"
              "protocol=\"3\"\nallow=\"0\"\n"
              "[RULE_6]\nports=\"22\"\nenabled=\"1\"\n"
              "[RULE_x]\nports=\"22\"\nenabled=\"1\"\nsource=\"s\"\nprotocol=\"1\"\nallow=\"1\"\n"
              "[OTHER]\nkey=\"v\"\n");
    TENV_FW_ADAPTER* adapter = nullptr;
    // Returns the number of rules kept. RULE_3 keeps only its known service name. RULE_4 names no
    // known service and is dropped. RULE_6 lacks fields, RULE_x has a non-numeric id and [OTHER]
    // is not a rule, so each of those is logged and skipped.
    ASSERT_EQ(TENVFirewallRuleGetByAdapter("/etc/firewall", "eth0", &adapter), 2);
    ASSERT_NE(adapter, nullptr);
    EXPECT_STREQ(adapter->szName, "eth0");
    EXPECT_EQ(adapter->policy, 1);
    const TENV_FW_RULES* r = adapter->pRules;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->id, 3);
    EXPECT_STREQ(r->szPorts, "SYS:ftp");
    // The file's protocol "0" is read back as 1.
    EXPECT_EQ(r->protocol, 1);
    EXPECT_EQ(r->bEnabled, 1);
    EXPECT_STREQ(r->szSource, "0.0.0.0");
    r = r->next;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->id, 5);
    EXPECT_STREQ(r->szPorts, "22,100-200");
    EXPECT_EQ(r->bEnabled, 0);
    EXPECT_EQ(r->protocol, 3);
    // Kept rules follow file order and end with a null next.
    EXPECT_EQ(r->next, nullptr);
    TENVFirewallAdapterFree(adapter);
    std::string log = SyslogText();
    for (const char* message :
         {"Failed to get rule field", "Failed to parse id from 'RULE_x'", "unknown section name=[OTHER]"}) {
        EXPECT_NE(log.find(message), std::string::npos) << message;
    }

    adapter = nullptr;
    // A missing rule file is not an error: 0 comes back with an allocated adapter that has policy
    // 0 and no rules, and it must still be freed.
    ASSERT_EQ(TENVFirewallRuleGetByAdapter("/etc/firewall", "eth9", &adapter), 0);
    EXPECT_EQ(adapter->policy, 0);
    EXPECT_EQ(adapter->pRules, nullptr);
    TENVFirewallAdapterFree(adapter);
    EXPECT_EQ(TENVFirewallRuleGetByAdapter(nullptr, "eth0", &adapter), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

// An adapter name is an interface name: one that leaves the rule folder
// reads nothing of a user's, and the rules come from a regular file only.
TEST_F(FirewallTest, AdapterNamesStayInTheRuleFolder)
{
    const char* allowAll = "[RULE_1]\nports=\"0-65535\"\nenabled=\"1\"\nsource=\"\"\nprotocol=\"3\"\nallow=\"1\"\n";
    // An allow-everything rule owned by an ordinary user outside the rule folder. It is readable
    // only if a name could escape the folder.
    WriteFile("/tmp/t5fw.conf", allowAll);
    ASSERT_EQ(chown("/tmp/t5fw.conf", 1000, 1000), 0);
    WriteFile("/etc/firewall/eth0.conf", "[ADAPTER_eth0]\npolicy=\"1\"\n");
    for (const char* name :
         {"../../tmp/t5fw", "../eth0", "..", ".", "", "eth0/../eth0", "eth0\n", "a-name-too-long-x"}) {
        SCOPED_TRACE(::testing::PrintToString(name));
        TENV_FW_ADAPTER* adapter = nullptr;
        // The error code is cleared first, so the check below sees the code set by this call
        // alone.
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVFirewallRuleGetByAdapter("/etc/firewall", name, &adapter), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        // A rejected name leaves the output pointer untouched, so there is nothing to free.
        EXPECT_EQ(adapter, nullptr);
    }
    // A symlink and a FIFO inside the folder both fail with an open error: the reader takes only a
    // regular file and does not follow the link.
    ASSERT_EQ(symlink("/tmp/t5fw.conf", "/etc/firewall/eth1.conf"), 0);
    ASSERT_EQ(mkfifo("/etc/firewall/eth2.conf", 0600), 0);
    for (const char* name : {"eth1", "eth2"}) {
        SCOPED_TRACE(name);
        TENV_FW_ADAPTER* adapter = nullptr;
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVFirewallRuleGetByAdapter("/etc/firewall", name, &adapter), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
        EXPECT_EQ(adapter, nullptr);
    }
    const int full = 0;
    EXPECT_EQ(TENVFirewallRulesReload("-rf", &full), -1);
    EXPECT_EQ(TENVFirewallRulesReload("", &full), -1);
    EXPECT_EQ(ToolCalls("S01iptables.sh"), std::vector<std::string>{});
}

TEST_F(FirewallTest, ServCheckExist)
{
    const char* rule = "[RULE_1]\nports=\"SYS:ssh,afp\"\nenabled=\"1\"\nsource=\"\"\nprotocol=\"1\"\nallow=\"1\"\n";
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;
        const char* id;
        int rc;
    } cases[] = {
        {"no folder", {}, "afp", 0},
        {"empty folder", {{"/etc/firewall/.keep-not", nullptr}}, "afp", 0},
        {"named",
         {{"/etc/firewall/eth0.conf", "[ADAPTER]\npolicy=\"0\"\n"}, {"/etc/firewall/eth1.conf", rule}},
         "afp",
         1},
        {"not named", {{"/etc/firewall/eth1.conf", rule}}, "ftp", 0},
        {"file without .conf", {{"/etc/firewall/eth1.txt", rule}}, "afp", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        for (const auto& [path, text] : c.files) {
            // A null text means the folder is created empty rather than the listed file being
            // written.
            if (text == nullptr) {
                ASSERT_EQ(Run({"mkdir", "-p", "/etc/firewall"}).exitCode, 0);
            } else {
                WriteFile(path, text);
            }
        }
        EXPECT_EQ(TENVFirewallServCheckExist(c.id), c.rc);
    }
    EXPECT_NE(SyslogText().find("Configure file should has suffix \".conf\""), std::string::npos);
}

TEST_F(FirewallTest, ReloadRunsTheScript)
{
    const int full = 1;
    EXPECT_EQ(TENVFirewallRulesReload("/tmp/fw rules", &full), 0);
    // The plain reload always passes 0 and the default folder.
    EXPECT_EQ(TENVFirewallReload(), 0);
    // From here on the script exits with 3, which the reload turns into -1 and logs.
    SetToolAnswer("S01iptables.sh", "", 3);
    EXPECT_EQ(TENVFirewallReload(), -1);
    EXPECT_EQ(ToolArgvs("S01iptables.sh"),
              (std::vector<std::vector<std::string>>{{"force-reload", "1", "/tmp/fw rules"},
                                                     {"force-reload", "0", "/etc/firewall"},
                                                     {"force-reload", "0", "/etc/firewall"}}));
    EXPECT_NE(SyslogText().find("Failed to do command '/usr/tenv/etc/rc.d/S01iptables.sh force-reload 0'. ret=3"),
              std::string::npos);
}

TEST_F(FirewallTest, BufRule)
{
    TENV_FW_RULES* rule = nullptr;
    ASSERT_EQ(TENVFirewallBufRuleInit(&rule), 0);
    ASSERT_NE(rule, nullptr);
    EXPECT_STREQ(rule->szPorts, "");
    // A second init on a pointer that is already set fails with a bad-parameter error and keeps
    // the first buffer, so a single free releases it.
    EXPECT_EQ(TENVFirewallBufRuleInit(&rule), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TENVFirewallBufRuleFree(rule);
}

}  // namespace
