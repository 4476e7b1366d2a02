// DDNS providers and the PPPoE link's settings and state.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "at_once.h"
#include "full_fs.h"
#include "core/conf.h"
#include "core/err.h"
#include "kdouble.h"
#include "services/ddns.h"
#include "updater/config.h"
#include "settings.h"
#include "sleeper.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::Setting;
using qvxtest::Sleeper;

class DdnsTest : public ApplianceTest {
protected:
    static mode_t Mode(const char* path)
    {
        struct stat st {};
        EXPECT_EQ(lstat(path, &st), 0) << path;
        return st.st_mode & 07777;
    }
    static std::string Get(const char* file, const char* section, const char* key)
    {
        char buf[256] = {};
        TLIBCFileGetSectionValue(file, section, key, buf, sizeof(buf));
        return buf;
    }
};

TENV_DDNS_CONF Record(const char* net, const char* ip)
{
    TENV_DDNS_CONF c{};
    snprintf(c.service, sizeof(c.service), "true");
    snprintf(c.provider, sizeof(c.provider), "DynDNS");
    snprintf(c.hostname, sizeof(c.hostname), "nas.example.org");
    snprintf(c.username, sizeof(c.username), "alice");
    snprintf(c.passwd, sizeof(c.passwd), "s3cret");
    snprintf(c.net, sizeof(c.net), "%s", net);
    snprintf(c.ip, sizeof(c.ip), "%s", ip);
    snprintf(c.enable_heartbeat, sizeof(c.enable_heartbeat), "yes");
    return c;
}

TEST_F(DdnsTest, RoundTripsAndDaemonTexts)
{
    ASSERT_TRUE(WriteFile("/tmp/ddns.info", "IP_LAN=192.168.1.10\nIP_PPPOE=\n"));
    ASSERT_TRUE(WriteFile("/tmp/ddns.status", "DynDNS=good 1.2.3.4\n"));
    TENV_DDNS_CONF lan = Record("LAN", "9.9.9.9");
    ASSERT_EQ(TENVDDNSConfigSet("DynDNS", &lan), 0);
    EXPECT_EQ(Get("/etc/ddns.conf", "DynDNS", "ip"), "192.168.1.10");
    EXPECT_EQ(Mode("/etc/ddns.conf"), 0600u);
    EXPECT_NE(ReadFile("/etc/ddns.conf").find("\tpasswd=s3cret\n"), std::string::npos);

    TENV_DDNS_CONF got{};
    ASSERT_EQ(TENVDDNSConfigGet("DynDNS", &got), 1);
    EXPECT_STREQ(got.ip, "192.168.1.10");
    EXPECT_STREQ(got.status, "good 1.2.3.4");
    EXPECT_STREQ(got.lastUpdated, "-");
    EXPECT_STREQ(got.passwd, "s3cret");

    // A manual address is kept; any other net becomes "MANUAL".
    TENV_DDNS_CONF manual = Record("OTHER", "5.6.7.8");
    ASSERT_EQ(TENVDDNSConfigSet("NoIP", &manual), 0);
    EXPECT_STREQ(manual.net, "MANUAL");
    TENV_DDNS_CONF back{};
    ASSERT_EQ(TENVDDNSConfigGet("NoIP", &back), 1);
    EXPECT_STREQ(back.net, "MANUAL");
    EXPECT_STREQ(back.ip, "5.6.7.8");
    ASSERT_EQ(TENVDDNSConfigSet("NoIP", &back), 0);
    EXPECT_EQ(Get("/etc/ddns.conf", "NoIP", "ip"), "5.6.7.8");

    // PPPoE without an address yet.
    TENV_DDNS_CONF ppp = Record("PPPOE", "");
    ASSERT_EQ(TENVDDNSConfigSet("DynDNS", &ppp), 0);
    TENV_DDNS_CONF p{};
    ASSERT_EQ(TENVDDNSConfigGet("DynDNS", &p), 1);
    EXPECT_STREQ(p.ip, "0.0.0.0");

    // An empty service removes the section and leaves the daemon's files.
    TENV_DDNS_CONF off{};
    ASSERT_EQ(TENVDDNSConfigSet("DynDNS", &off), 0);
    TENV_DDNS_CONF none{};
    EXPECT_EQ(TENVDDNSConfigGet("DynDNS", &none), 0);
    EXPECT_EQ(ReadFile("/tmp/ddns.status"), "DynDNS=good 1.2.3.4\n");
    EXPECT_EQ(TENVDDNSConfigGet("NoIP", &none), 1);
    EXPECT_EQ(TENVDDNSConfigGet(nullptr, &none), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
}

TEST_F(DdnsTest, ServiceDerivedAndMissingKeys)
{
    ASSERT_TRUE(WriteFile("/etc/ddns.conf",
                          "[A]\n\thostname=a\n\tusername=u\n\tpasswd=p\n\tenable_heartbeat=no\n"
                          "[Old]\n\thostname=o\n\tusername=u\n\tpasswd=p\n"
                          "[NoHost]\n\tusername=u\n\tpasswd=p\n\tenable_heartbeat=no\n"
                          "[NoIp]\n\thostname=a\n\tusername=u\n\tpasswd=p\n\tnet=MANUAL\n\tenable_heartbeat=no\n",
                          0600));
    ASSERT_TRUE(WriteFile("/tmp/ddns.status", "NoHost=x\nA=y\n"));
    ASSERT_TRUE(WriteFile("/tmp/ddns.lastupdated", "NoHost=t\nA=2026-12-01\n"));
    struct Case {
        const char* update;
        const char* select;
        const char* service;
    };
    for (const Case& c : {Case{"yes", "A", "true"}, Case{"yes", "B", "false"}, Case{"no", "A", "false"}}) {
        Setting("ddns_update", c.update);
        Setting("ddns_select", c.select);
        TENV_DDNS_CONF got{};
        ASSERT_EQ(TENVDDNSConfigGet("A", &got), 1);
        EXPECT_STREQ(got.service, c.service) << c.update << c.select;
        EXPECT_STREQ(got.provider, "A");
        EXPECT_STREQ(got.lastUpdated, "2026-12-01");
    }
    // Written before the heartbeat flag existed: kept, read as "no".
    TENV_DDNS_CONF old{};
    ASSERT_EQ(TENVDDNSConfigGet("Old", &old), 1);
    EXPECT_STREQ(old.enable_heartbeat, "no");
    EXPECT_EQ(TENVDDNSConfigGet("Old", &old), 1);
    // A missing host name removes the provider everywhere.
    TENV_DDNS_CONF bad{};
    EXPECT_EQ(TENVDDNSConfigGet("NoHost", &bad), -1);
    EXPECT_EQ(TENVDDNSConfigGet("NoHost", &bad), 0);
    EXPECT_EQ(ReadFile("/tmp/ddns.status"), "A=y\n");
    EXPECT_EQ(ReadFile("/tmp/ddns.lastupdated"), "A=2026-12-01\n");
    // A manual net without an address fails but keeps the provider.
    EXPECT_EQ(TENVDDNSConfigGet("NoIp", &bad), -1);
    EXPECT_EQ(Get("/etc/ddns.conf", "NoIp", "hostname"), "a");
}

TEST_F(DdnsTest, TempProviderFile)
{
    ASSERT_TRUE(WriteFile("/etc/target", "untouched\n"));
    ASSERT_EQ(symlink("/etc/target", "/tmp/ddns.tmp"), 0);
    TENV_DDNS_CONF c = Record("MANUAL", "1.2.3.4");
    ASSERT_EQ(TENVDDNSConfigSet("Temp.Provider", &c), 0);
    EXPECT_EQ(ReadFile("/etc/target"), "untouched\n");
    EXPECT_EQ(Mode("/tmp/ddns.tmp"), 0600u);
    ASSERT_EQ(TENVDDNSConfigSet("Temp.Provider", &c), 0);
    const std::string text = ReadFile("/tmp/ddns.tmp");
    EXPECT_EQ(text.find("[Temp.Provider]"), 0u);
    EXPECT_EQ(text.find("[Temp.Provider]", 1), std::string::npos);
    TENV_DDNS_CONF got{};
    ASSERT_EQ(TENVDDNSConfigGet("Temp.Provider", &got), 1);
    EXPECT_STREQ(got.hostname, "nas.example.org");
    EXPECT_FALSE(PathExists("/etc/ddns.conf"));

    // A line end in a value is refused before either file is touched.
    TENV_DDNS_CONF evil = Record("MANUAL", "1.2.3.4");
    snprintf(evil.hostname, sizeof(evil.hostname), "nas.example.org\n[Evil]");
    for (const char* provider : {"Temp.Provider", "DynDNS"}) {
        SCOPED_TRACE(provider);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVDDNSConfigSet(provider, &evil), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        EXPECT_EQ(ReadFile("/tmp/ddns.tmp"), text);
        EXPECT_FALSE(PathExists("/etc/ddns.conf"));
    }
}

// The daemon reads the providers' files too and takes no quotes off: a value
// the readers' trim would change is refused, never quoted, and nothing is
// written; blanks and quotes inside a value are its own.
TEST_F(DdnsTest, ValuesThatWouldNotReadBackAreRefused)
{
    TENV_DDNS_CONF kept = Record("MANUAL", "1.2.3.4");
    ASSERT_EQ(TENVDDNSConfigSet("DynDNS", &kept), 0);
    ASSERT_EQ(TENVDDNSConfigSet("Temp.Provider", &kept), 0);
    const std::string conf = ReadFile("/etc/ddns.conf");
    const std::string temp = ReadFile("/tmp/ddns.tmp");
    const std::function<void(TENV_DDNS_CONF&, const char*)> fields[] = {
        [](TENV_DDNS_CONF& c, const char* v) { snprintf(c.passwd, sizeof(c.passwd), "%s", v); },
        [](TENV_DDNS_CONF& c, const char* v) { snprintf(c.username, sizeof(c.username), "%s", v); },
        [](TENV_DDNS_CONF& c, const char* v) { snprintf(c.hostname, sizeof(c.hostname), "%s", v); },
    };
    for (const char* value : {" pw", "pw ", "\tpw", "\"pw\"", "pw\r", " "}) {
        for (const char* provider : {"DynDNS", "Other", "Temp.Provider"}) {
            for (const auto& set : fields) {
                SCOPED_TRACE(std::string(provider) + " [" + value + "]");
                TENV_DDNS_CONF c = Record("MANUAL", "1.2.3.4");
                set(c, value);
                TLIBCErrSetCode(0);
                EXPECT_EQ(TENVDDNSConfigSet(provider, &c), -1);
                EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
            }
        }
    }
    EXPECT_EQ(ReadFile("/etc/ddns.conf"), conf);
    EXPECT_EQ(ReadFile("/tmp/ddns.tmp"), temp);
    TENV_DDNS_CONF inner = Record("MANUAL", "1.2.3.4");
    snprintf(inner.passwd, sizeof(inner.passwd), "p \"w\" d");
    ASSERT_EQ(TENVDDNSConfigSet("DynDNS", &inner), 0);
    TENV_DDNS_CONF got{};
    ASSERT_EQ(TENVDDNSConfigGet("DynDNS", &got), 1);
    EXPECT_STREQ(got.passwd, "p \"w\" d");
}

// A provider is saved only when the next read takes it whole: a field the
// reader requires left empty is refused with nothing written, where the read
// would remove the provider (or, for a manual address, fail for good).
TEST_F(DdnsTest, ASetterStoresOnlyWhatItsReaderKeeps)
{
    ASSERT_TRUE(WriteFile("/tmp/ddns.info", "IP_LAN=192.168.1.10\nIP_PPPOE=\n"));
    ASSERT_TRUE(WriteFile("/etc/ddns.conf", "[Other]\n\thostname=o\n\tusername=u\n\tpasswd=p\n", 0600));
    struct Row {
        const char* provider;
        const char* net;
        const char* ip;
        const char* empty;  // the field left empty, or nullptr
        bool saves;
    };
    const Row rows[] = {
        {"DynX", "MANUAL", "1.2.3.4", nullptr, true},
        {"DynX", "MANUAL", "1.2.3.4", "passwd", false},
        {"DynX", "LAN", "", "username", false},
        {"DynX", "PPPOE", "", "hostname", false},
        {"DynX", "MANUAL", "", nullptr, false},
        {"DynX", "OTHER", "", nullptr, false},
        {"DynX", "LAN", "", nullptr, true},
        {"DynX", "PPPOE", "", nullptr, true},
        {"Temp.Provider", "MANUAL", "1.2.3.4", "passwd", false},
        {"Temp.Provider", "MANUAL", "", nullptr, false},
        {"Temp.Provider", "LAN", "", nullptr, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.provider) + " " + row.net + " [" + row.ip + "] empty " +
                     (row.empty != nullptr ? row.empty : "none"));
        const char* file = strcmp(row.provider, "Temp.Provider") == 0 ? "/tmp/ddns.tmp" : "/etc/ddns.conf";
        TENV_DDNS_CONF whole = Record("MANUAL", "9.9.9.9");
        ASSERT_EQ(TENVDDNSConfigSet(row.provider, &whole), 0);
        const std::string before = ReadFile(file);
        TENV_DDNS_CONF c = Record(row.net, row.ip);
        if (row.empty != nullptr) {
            char* field = strcmp(row.empty, "passwd") == 0     ? c.passwd
                          : strcmp(row.empty, "username") == 0 ? c.username
                                                               : c.hostname;
            field[0] = '\0';
        }
        TLIBCErrSetCode(0);
        TENV_DDNS_CONF got{};
        if (!row.saves) {
            EXPECT_EQ(TENVDDNSConfigSet(row.provider, &c), -1);
            EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
            EXPECT_EQ(ReadFile(file), before);
            ASSERT_EQ(TENVDDNSConfigGet(row.provider, &got), 1);
            EXPECT_STREQ(got.ip, "9.9.9.9");
            continue;
        }
        ASSERT_EQ(TENVDDNSConfigSet(row.provider, &c), 0);
        ASSERT_EQ(TENVDDNSConfigGet(row.provider, &got), 1);
        EXPECT_STREQ(got.hostname, c.hostname);
        EXPECT_STREQ(got.username, c.username);
        EXPECT_STREQ(got.passwd, c.passwd);
        EXPECT_STREQ(got.net, c.net);
        EXPECT_STREQ(got.ip, strcmp(row.net, "LAN") == 0     ? "192.168.1.10"
                             : strcmp(row.net, "PPPOE") == 0 ? "0.0.0.0"
                                                             : row.ip);
    }
    TENV_DDNS_CONF other{};
    EXPECT_EQ(TENVDDNSConfigGet("Other", &other), 1);
}

// Two processes adding providers at once: each set holds the store from its
// read through its write, so none is lost in the other's rewrite.
TEST_F(DdnsTest, ProvidersSetByTwoProcessesAtOnceAreAllKept)
{
    constexpr int kEach = 25;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        unlink("/etc/ddns.conf");
        EXPECT_TRUE(qvxtest::BothAtOnce([](int p) {
            int failed = 0;
            for (int i = 0; i < kEach; ++i) {
                TENV_DDNS_CONF c = Record("MANUAL", "1.2.3.4");
                failed += TENVDDNSConfigSet(("P" + std::to_string(p) + "_" + std::to_string(i)).c_str(), &c) != 0;
            }
            return failed;
        }));
        for (int p = 0; p < 2; ++p) {
            for (int i = 0; i < kEach; ++i) {
                const std::string name = "P" + std::to_string(p) + "_" + std::to_string(i);
                EXPECT_EQ(Get("/etc/ddns.conf", name.c_str(), "hostname"), "nas.example.org") << name;
            }
        }
        // The migration's DDNS step writes the store too: run again and again
        // (the maker's provider put back without its heartbeat each time)
        // while the other process adds its providers.
        unlink("/etc/ddns.conf");
        unlink("/tmp/added");
        EXPECT_TRUE(qvxtest::BothAtOnce([](int p) {
            int failed = 0;
            if (p == 0) {
                for (int i = 0; i < kEach; ++i) {
                    TENV_DDNS_CONF c = Record("MANUAL", "1.2.3.4");
                    failed += TENVDDNSConfigSet(("Q" + std::to_string(i)).c_str(), &c) != 0;
                }
                return WriteFile("/tmp/added", "") ? failed : failed + 1;
            }
            do {
                TENV_DDNS_CONF c = Record("MANUAL", "1.2.3.4");
                snprintf(c.enable_heartbeat, sizeof(c.enable_heartbeat), "no");
                failed += TENVDDNSConfigSet("Tenvarix", &c) != 0;
                UpdateDDNSConf();
            } while (!PathExists("/tmp/added"));
            return failed;
        }));
        for (int i = 0; i < kEach; ++i) {
            const std::string name = "Q" + std::to_string(i);
            EXPECT_EQ(Get("/etc/ddns.conf", name.c_str(), "hostname"), "nas.example.org") << name;
        }
        EXPECT_EQ(Get("/etc/ddns.conf", "Tenvarix", "enable_heartbeat"), "yes");
    }
}

// The daemon's files and the provider on trial lie in /tmp, where others may
// plant: another user's file or a link there is neither read nor changed.
TEST_F(DdnsTest, FilesOthersPlantInTmpAreNotTrusted)
{
    ASSERT_TRUE(WriteFile("/tmp/ddns.info", "IP_LAN=6.6.6.6\n"));
    ASSERT_EQ(chown("/tmp/ddns.info", 1000, 1000), 0);
    ASSERT_TRUE(WriteFile("/etc/secret", "DynDNS=hidden\n"));
    ASSERT_EQ(symlink("/etc/secret", "/tmp/ddns.status"), 0);
    ASSERT_TRUE(WriteFile("/tmp/ddns.tmp", "[Temp.Provider]\n\thostname=evil\n\tusername=u\n\tpasswd=p\n"));
    ASSERT_EQ(chown("/tmp/ddns.tmp", 1000, 1000), 0);

    char ip[16] = {};
    EXPECT_EQ(TENVDDNSIpGet("IP_LAN", ip, sizeof(ip)), 0);
    EXPECT_STREQ(ip, "0.0.0.0");
    TENV_DDNS_CONF lan = Record("LAN", "");
    ASSERT_EQ(TENVDDNSConfigSet("DynDNS", &lan), 0);
    EXPECT_EQ(Get("/etc/ddns.conf", "DynDNS", "ip"), "0.0.0.0");
    TENV_DDNS_CONF got{};
    ASSERT_EQ(TENVDDNSConfigGet("DynDNS", &got), 1);
    EXPECT_STREQ(got.status, "-");
    TENV_DDNS_CONF trial{};
    EXPECT_EQ(TENVDDNSConfigGet("Temp.Provider", &trial), 0);
    EXPECT_EQ(TENVDDNSConfigDel("DynDNS"), 1);
    EXPECT_EQ(ReadFile("/etc/secret"), "DynDNS=hidden\n");
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/ddns.status", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(DdnsTest, IpGet)
{
    ASSERT_TRUE(WriteFile("/tmp/ddns.info", "IP_LAN=10.0.0.5\n"));
    char buf[16];
    EXPECT_EQ(TENVDDNSIpGet("IP_LAN", buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "10.0.0.5");
    EXPECT_EQ(TENVDDNSIpGet("IP_PPPOE", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "0.0.0.0");
    EXPECT_EQ(TENVDDNSIpGet(nullptr, buf, sizeof(buf)), -1);
}

TEST_F(DdnsTest, DaemonActions)
{
    EXPECT_EQ(TENVServiceDDNSDaemonAction(0), 1);
    EXPECT_EQ(TENVServiceDDNSDaemonAction(5), 1);
    EXPECT_EQ(TENVServiceDDNSDaemonAction(1), 0);  // not running
    EXPECT_EQ(TENVServiceDDNSDaemonAction(4), 0);
    EXPECT_EQ(TENVServiceDDNSDaemonAction(3), 1);
    SetToolAnswer("S09DDNS.sh", "", 1, "restart");
    EXPECT_EQ(TENVServiceDDNSDaemonAction(2), -1);
    EXPECT_EQ(ToolCalls("S09DDNS.sh"), (std::vector<std::string>{"restart", "restart"}));

    Sleeper ddnsd({"/usr/tenv/sbin/ddnsd"}, "/var/run/ddnsd.pid");
    ASSERT_TRUE(WriteFile("/var/run/heartbeatd.pid", "-1\n"));  // never signals every process
    EXPECT_EQ(TENVServiceDDNSDaemonAction(4), 1);
    EXPECT_EQ(ddnsd.Signals(), std::vector<std::string>{"HUP"});
    EXPECT_EQ(TENVServiceDDNSDaemonAction(1), 1);
    EXPECT_EQ(ToolCalls("S09DDNS.sh").back(), "stop");
    ASSERT_TRUE(WriteFile("/var/run/ddnsd.pid", "0\n"));
    EXPECT_EQ(TENVServiceDDNSDaemonAction(4), -1);
}

class PppoeTest : public ApplianceTest {};

std::string InfoValue(const char* key)
{
    char buf[32] = {};
    TLIBCFileGetKeyValue("/etc/tenvinfo.conf", key, buf, sizeof(buf), 0);
    return buf;
}

TEST_F(PppoeTest, Enable)
{
    struct Case {
        int op;
        int startStatus;
        int result;
        const char* setting;
        const char* tool;
    };
    const Case cases[] = {{1, 0, 0, "yes", "adsl-start"},
                          {1, 19, 19, "no", "adsl-start"},
                          {1, 1, -1, "no", "adsl-start"},
                          {0, 0, 0, "no", "adsl-stop"},
                          {2, 0, -1, "", nullptr}};
    for (const Case& c : cases) {
        ResetAppliance();
        SetToolAnswer("adsl-start", "", c.startStatus);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVServicePPPoEEnable(c.op), c.result) << c.op << " " << c.startStatus;
        int err = TLIBCErrGet();
        EXPECT_EQ(InfoValue("pppoe_enable"), c.setting);
        if (c.tool != nullptr) {
            EXPECT_EQ(ToolCalls(c.tool).size(), 1u);
        } else {
            EXPECT_EQ(err, 0x0D00);
        }
    }
}

TEST_F(PppoeTest, SettingsRoundTrip)
{
    ASSERT_TRUE(WriteFile("/etc/ppp/pap-secrets", "old\t*\told\n", 0644));
    PPPoEConf c{};
    snprintf(c.ETH, sizeof(c.ETH), "eth0");
    snprintf(c.USER, sizeof(c.USER), "user#1@isp.net");
    snprintf(c.secret, sizeof(c.secret), "pass#word");
    ASSERT_EQ(TENVServicePPPoEConfSet(c), 0);
    EXPECT_EQ(ReadFile("/etc/ppp/pppoe.conf"), "ETH=eth0\nUSER=user\\#1@isp.net\n");
    EXPECT_EQ(ReadFile("/etc/ppp/pap-secrets"), "user\\#1@isp.net\t*\tpass#word\n");
    struct stat st {};
    ASSERT_EQ(stat("/etc/ppp/pap-secrets", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(PathExists("/etc/ppp/pap-secrets.tmp"));

    PPPoEConf got{};
    ASSERT_EQ(TENVServicePPPoEConfGet(&got), 0);
    EXPECT_STREQ(got.ETH, "eth0");
    EXPECT_STREQ(got.USER, "user#1@isp.net");
    EXPECT_STREQ(got.secret, "pass#word");

    for (const char* user : {"a;reboot", "a b", "", "a$(x)"}) {
        PPPoEConf bad = c;
        snprintf(bad.USER, sizeof(bad.USER), "%s", user);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVServicePPPoEConfSet(bad), -1) << user;
        EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    }
    PPPoEConf badEth = c;
    snprintf(badEth.ETH, sizeof(badEth.ETH), "eth0;x");
    EXPECT_EQ(TENVServicePPPoEConfSet(badEth), -1);
    // The PPP daemon reads the secret as one word, and this library's reader
    // trims it: a secret either would read otherwise is refused.
    for (const char* secret : {"a\nb\t*\tc", "pa ss", " pass", "pass ", "\"pass\"", "pa\\ss", "'pass'", "#pass"}) {
        PPPoEConf bad = c;
        snprintf(bad.secret, sizeof(bad.secret), "%s", secret);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVServicePPPoEConfSet(bad), -1) << secret;
        EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    }
    EXPECT_EQ(ReadFile("/etc/ppp/pppoe.conf"), "ETH=eth0\nUSER=user\\#1@isp.net\n");
    EXPECT_EQ(ReadFile("/etc/ppp/pap-secrets"), "user\\#1@isp.net\t*\tpass#word\n");

    // Without a user only the interface; a user without a line leaves both empty.
    ASSERT_TRUE(WriteFile("/etc/ppp/pppoe.conf", "ETH=eth1\nUSER=bob\n"));
    ASSERT_TRUE(WriteFile("/etc/ppp/pap-secrets", "# bob * x\nalice\t*\ty\n"));
    ASSERT_EQ(TENVServicePPPoEConfGet(&got), 0);
    EXPECT_STREQ(got.ETH, "eth1");
    EXPECT_STREQ(got.USER, "");
    // A secret that is blanks or nothing at all reads as empty.
    for (const char* line : {"bob\t*\n", "bob\t*", "bob\t*\t  \n"}) {
        ASSERT_TRUE(WriteFile("/etc/ppp/pap-secrets", line));
        ASSERT_EQ(TENVServicePPPoEConfGet(&got), 0) << line;
        EXPECT_STREQ(got.USER, "bob");
        EXPECT_STREQ(got.secret, "");
    }
    ASSERT_TRUE(WriteFile("/etc/ppp/pppoe.conf", "USER=bob\n"));
    EXPECT_EQ(TENVServicePPPoEConfGet(&got), -1);
    EXPECT_EQ(TENVServicePPPoEConfGet(nullptr), -1);
}

// A set whose secrets cannot go in place leaves the user (and interface) of
// the other file as they were: the two files never name different users.
TEST_F(PppoeTest, AFailedSecretsStepLeavesTheUserAsItWas)
{
    const std::string conf = "# link\nETH=eth1\nUSER=bob\n";
    ASSERT_TRUE(WriteFile("/etc/ppp/pppoe.conf", conf));
    // A folder where the secrets belong: no file can be renamed over it.
    ASSERT_TRUE(WriteFile("/etc/ppp/pap-secrets/keep", "x"));
    PPPoEConf c{};
    snprintf(c.ETH, sizeof(c.ETH), "eth0");
    snprintf(c.USER, sizeof(c.USER), "alice");
    snprintf(c.secret, sizeof(c.secret), "s3cret");
    EXPECT_EQ(TENVServicePPPoEConfSet(c), -1);
    EXPECT_EQ(ReadFile("/etc/ppp/pppoe.conf"), conf);
    EXPECT_EQ(Run({"sh", "-c", "ls -A /etc/ppp"}).out, "pap-secrets\npppoe.conf\n");
}

// A set cut by a power cut after any of its renames (the secrets with both
// users' lines, the link's settings in one rewrite, the secrets of the new
// user alone) leaves the user they name with that user's own secret, and a
// set run again leaves only the new user's.
TEST_F(PppoeTest, ASetCutAfterAnyWriteLeavesTheUserWithItsSecret)
{
    for (int at : {1, 2, 3}) {
        SCOPED_TRACE(at);
        ResetAppliance();
        ASSERT_TRUE(WriteFile("/etc/ppp/pppoe.conf", "ETH=eth1\nUSER=bob\n"));
        ASSERT_TRUE(WriteFile("/etc/ppp/pap-secrets", "bob\t*\told\n", 0600));
        PPPoEConf c{};
        snprintf(c.ETH, sizeof(c.ETH), "eth0");
        snprintf(c.USER, sizeof(c.USER), "alice");
        snprintf(c.secret, sizeof(c.secret), "s3cret");
        qvxtest::KDouble::AddRule("kill call=rename path=/etc/ppp/* at=" + std::to_string(at));
        EXPECT_EQ(InChild([&c] { return TENVServicePPPoEConfSet(c) == 0 ? 0 : 1; }), 128 + SIGKILL);
        qvxtest::KDouble::Clear();
        PPPoEConf got{};
        ASSERT_EQ(TENVServicePPPoEConfGet(&got), 0);
        const std::string user = got.USER;
        EXPECT_TRUE(user == "bob" || user == "alice") << user;
        EXPECT_EQ(std::string(got.secret), user == "bob" ? "old" : "s3cret");

        ASSERT_EQ(TENVServicePPPoEConfSet(c), 0);
        EXPECT_EQ(ReadFile("/etc/ppp/pap-secrets"), "alice\t*\ts3cret\n");
    }
}

// Settings saved on a folder that fills at any of the set's copies (a reader
// holding the old settings file, so that its page stays taken): the set
// fails with the link's settings whole as they were and the user they name
// still with her secret, or succeeds with all new. The interface never
// changes without its user.
TEST_F(PppoeTest, ASetOnAFillingFolderChangesBothKeysOrNeither)
{
    for (unsigned long room = 0; room <= 2; ++room) {
        SCOPED_TRACE(room);
        ResetAppliance();
        qvxtest::OnSmallFileSystem("/etc/ppp");
        const std::string conf = "ETH=eth0\nUSER=alice\n";
        ASSERT_TRUE(WriteFile("/etc/ppp/pppoe.conf", conf));
        ASSERT_TRUE(WriteFile("/etc/ppp/pap-secrets", "alice\t*\told\n", 0600));
        qvxtest::LeaveRoom("/etc/ppp", room);
        PPPoEConf c{};
        snprintf(c.ETH, sizeof(c.ETH), "eth1");
        snprintf(c.USER, sizeof(c.USER), "bob");
        snprintf(c.secret, sizeof(c.secret), "s3cret");
        const int reader = open("/etc/ppp/pppoe.conf", O_RDONLY);
        const int rc = TENVServicePPPoEConfSet(c);
        close(reader);
        PPPoEConf got{};
        ASSERT_EQ(TENVServicePPPoEConfGet(&got), 0);
        if (room < 2) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(ReadFile("/etc/ppp/pppoe.conf"), conf);
            EXPECT_STREQ(got.USER, "alice");
            EXPECT_STREQ(got.secret, "old");
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_STREQ(got.ETH, "eth1");
            EXPECT_STREQ(got.USER, "bob");
            EXPECT_STREQ(got.secret, "s3cret");
        }
    }
}

// Two processes setting the link at once: every set succeeds, the temporary
// secrets are each call's own, and the files end up naming one user with
// that user's secret.
TEST_F(PppoeTest, SetsOfTwoProcessesAtOnceAllSucceedAndAgree)
{
    ASSERT_EQ(mkdir("/etc/ppp", 0755), 0);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(qvxtest::BothAtOnce([](int p) {
            int failed = 0;
            for (int i = 0; i < 8; ++i) {
                PPPoEConf c{};
                snprintf(c.ETH, sizeof(c.ETH), "eth%d", p);
                snprintf(c.USER, sizeof(c.USER), "u%d.%d", p, i);
                snprintf(c.secret, sizeof(c.secret), "s%d.%d", p, i);
                failed += TENVServicePPPoEConfSet(c) != 0;
            }
            return failed;
        }));
        PPPoEConf got{};
        ASSERT_EQ(TENVServicePPPoEConfGet(&got), 0);
        ASSERT_EQ(got.USER[0], 'u');
        EXPECT_EQ(std::string(got.secret), "s" + std::string(got.USER + 1));
        EXPECT_EQ(std::string(got.ETH), std::string("eth") + got.USER[1]);
        EXPECT_EQ(Run({"sh", "-c", "ls -A /etc/ppp"}).out, "pap-secrets\npppoe.conf\n");
    }
}

TEST_F(PppoeTest, LinkState)
{
    EXPECT_EQ(TENVServicePPPoERestart(0), 0);  // no setting
    Setting("pppoe_enable", "yes");
    EXPECT_EQ(TENVServicePPPoERestart(0), 0);
    EXPECT_EQ(InfoValue("pppoe_enable"), "yes");
    EXPECT_EQ(TENVServicePPPoEConnCheck(), 0);  // sync: a dead link is recorded as off
    EXPECT_EQ(InfoValue("pppoe_enable"), "no");
    {
        Sleeper link({"adsl-connect"}, "/var/run/adsl-connect.pid");
        EXPECT_EQ(TENVServicePPPoERestart(0), 0);  // off: the link is stopped
        EXPECT_EQ(ToolCalls("adsl-stop").size(), 1u);
        Setting("pppoe_enable", "Yes");
        EXPECT_EQ(TENVServicePPPoEConnCheck(), 1);
    }
    // The lock is released on every path: a second process may take it now.
    EXPECT_EQ(TLIBCFileLock(TLIBC_LOCK_TENVINFO | LOCK_EX | LOCK_NB, 0), 0);
    EXPECT_EQ(TLIBCFileUnlock(TLIBC_LOCK_TENVINFO), 0);
}

}  // namespace
