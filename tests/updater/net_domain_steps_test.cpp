// The migration steps of the guest network, the domain's DNS server, the
// TFTP service definition, the Windows domain on a model without domain
// support, the name-service switch and the recycle bin. A build-gated step runs at the end of
// an update and again at the first boot, so the cases run their step twice
// and expect the second run to leave what the first left.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "appliance.h"
#include "child_holder.h"
#include "kdouble.h"
#include "core/conf.h"
#include "core/lock.h"
#include "services/network.h"
#include "services/service_conf.h"
#include "shares/win.h"
#include "updater/config.h"

namespace {

using qvxtest::ApplianceTest;
using NetDomainStepsTest = ApplianceTest;

const std::string kNone = "<none>";
const std::string kInfo = TLIBC_INFO_FILE;
const std::string kDefaults = TLIBC_INFO_DEFAULTS_FILE;
const std::string kScripts = "/etc/sysconfig/network-scripts/ifcfg-";
const std::string kGuestConf = "/etc/dhcpd/dhcpd-gbr-gbr.conf";
const std::string kGuestInfo = "/etc/dhcpd/dhcpd-gbr-gbr.info";
const std::string kGuestIf = kScripts + "gbr";
const std::string kNss = "/etc/nsswitch.conf";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Contents(const std::string& path)
{
    return ApplianceTest::PathExists(path) ? ApplianceTest::ReadFile(path) : kNone;
}

// Runs step twice: the same result both times, and the second run leaves the
// watched files as the first left them.
void RunTwice(int (*step)(void), int result, const std::vector<std::string>& watched, const std::string& what)
{
    EXPECT_EQ(step(), result) << what;
    std::vector<std::string> first;
    for (const std::string& path : watched) {
        first.push_back(Contents(path));
    }
    EXPECT_EQ(step(), result) << what << " (second run)";
    for (size_t i = 0; i < watched.size(); ++i) {
        EXPECT_EQ(Contents(watched[i]), first[i]) << what << ": the second run changed " << watched[i];
    }
}

std::string Value(const std::string& file, const std::string& key)
{
    char buf[1024] = "";
    return TLIBCFileGetKeyValue(file.c_str(), key.c_str(), buf, sizeof(buf), 0) > 0 ? buf : "";
}

void SetKey(const std::string& file, const std::string& key, const std::string& value)
{
    ASSERT_EQ(TLIBCFileSetKeyValue(file.c_str(), key.c_str(), value.c_str(), "%s=\"%s\"\n"), 1);
}

// The DHCP server's scope file of the guest network as the step writes it.
std::string Scope(const std::string& start, const std::string& end, const std::string& mask, const std::string& router)
{
    return "interface=gbr\ndhcp-range=set:gbr," + start + "," + end + "," + mask +
           ",86400\ndhcp-option=tag:gbr,option:router," + router + "\ndhcp-option=tag:gbr,option:dns-server," + router +
           "\n";
}

TEST_F(NetDomainStepsTest, GuestNetworkFollowsTheLocalBridge)
{
    const std::string kOldIf = "DEVICE=gbr\nONBOOT=yes\nIPADDR=10.9.9.9\nNETMASK=255.0.0.0\nBOOTPROTO=static\n";
    struct {
        const char* name;
        bool wifi;
        std::string lbr0;        // kNone: no local bridge file
        std::string infoBefore;  // the scope's ".info" before (kNone: none)
        std::string confBefore;  // the scope's ".conf" before
        std::string ifBefore;    // ifcfg-gbr before
        std::string conf;        // after (kNone: none)
        std::string info;
        std::string address;  // ifcfg-gbr's IPADDR after ("": no file)
        std::string netmask;
    } cases[] = {
        {"class C, on", true, "IPADDR=192.168.1.1\nNETMASK=255.255.255.0\n", "enable=\"yes\"\n", kNone, kNone,
         Scope("192.168.2.2", "192.168.2.254", "255.255.255.0", "192.168.2.1"), "enable=\"yes\"\n", "192.168.2.1",
         "255.255.255.0"},
        {"class B, no info", true, "IPADDR=10.1.2.3\nNETMASK=255.255.0.0\n", kNone, kNone, kNone,
         Scope("10.2.0.2", "10.2.255.254", "255.255.0.0", "10.2.0.1"), "enable=\"no\"\n", "10.2.0.1", "255.255.0.0"},
        {"mask in its long form", true, "IPADDR=192.168.1.1\nNETMASK=255.255.255.000\n", kNone, kNone, kNone,
         Scope("192.168.2.2", "192.168.2.254", "255.255.255.0", "192.168.2.1"), "enable=\"no\"\n", "192.168.2.1",
         "255.255.255.0"},
        // The smallest subnet with a range: a single address.
        {"prefix 30", true, "IPADDR=192.168.1.1\nNETMASK=255.255.255.252\n", kNone, kNone, kNone,
         Scope("192.168.1.6", "192.168.1.6", "255.255.255.252", "192.168.1.5"), "enable=\"no\"\n", "192.168.1.5",
         "255.255.255.252"},
        {"an interface file of its own", true, "IPADDR=192.168.1.1\nNETMASK=255.255.255.0\n", kNone, kNone, kOldIf,
         Scope("192.168.2.2", "192.168.2.254", "255.255.255.0", "192.168.2.1"), "enable=\"no\"\n", "192.168.2.1",
         "255.255.255.0"},
        {"prefix 31", true, "IPADDR=192.168.1.1\nNETMASK=255.255.255.254\n", kNone, kNone, kNone, kNone, kNone, "", ""},
        {"prefix 32", true, "IPADDR=192.168.1.1\nNETMASK=255.255.255.255\n", kNone, kNone, kNone, kNone, kNone, "", ""},
        {"the last subnet", true, "IPADDR=192.168.1.1\nNETMASK=192.0.0.0\n", kNone, kNone, kNone, kNone, kNone, "", ""},
        {"no local bridge", true, kNone, kNone, kNone, kNone, kNone, kNone, "", ""},
        {"made before", true, "IPADDR=192.168.1.1\nNETMASK=255.255.255.0\n", "enable=\"no\"\n", "old scope\n", kOldIf,
         "old scope\n", "enable=\"no\"\n", "10.9.9.9", "255.0.0.0"},
        {"no Wi-Fi", false, "IPADDR=192.168.1.1\nNETMASK=255.255.255.0\n", kNone, kNone, kNone, kNone, kNone, "", ""},
        // The scope is the user's: only the missing interface is made.
        {"a user's scope, no interface", true, "IPADDR=192.168.1.1\nNETMASK=255.255.255.0\n", "enable=\"yes\"\n",
         "user scope\n", kNone, "user scope\n", "enable=\"yes\"\n", "192.168.2.1", "255.255.255.0"},
    };
    for (const auto& c : cases) {
        ResetAppliance();
        SetKey(kDefaults, "support_pci_wifi", c.wifi ? "yes" : "no");
        for (const auto& [path, text] : {std::pair{kScripts + "lbr0", c.lbr0}, std::pair{kGuestInfo, c.infoBefore},
                                         std::pair{kGuestConf, c.confBefore}, std::pair{kGuestIf, c.ifBefore}}) {
            if (text != kNone) {
                WriteFile(path, text);
            }
        }
        RunTwice(UpdateGuestNetConf, 0, {kGuestConf, kGuestInfo, kGuestIf}, c.name);
        EXPECT_EQ(Contents(kGuestConf), c.conf) << c.name;
        EXPECT_EQ(Contents(kGuestInfo), c.info) << c.name;
        EXPECT_EQ(Value(kGuestIf, "IPADDR"), c.address) << c.name;
        EXPECT_EQ(Value(kGuestIf, "NETMASK"), c.netmask) << c.name;
        if (c.ifBefore == kOldIf && c.confBefore == kNone) {
            // Only the address and the mask change.
            EXPECT_EQ(ReadFile(kGuestIf),
                      "DEVICE=gbr\nONBOOT=yes\nIPADDR=192.168.2.1\nNETMASK=255.255.255.0\nBOOTPROTO=static\n");
        } else if (!c.address.empty() && c.ifBefore == kNone) {
            for (const auto& [key, value] :
                 {std::pair{"DEVICE", "gbr"}, std::pair{"TYPE", "bridge"}, std::pair{"PRIMARY", "gwlan"},
                  std::pair{"LOCAL_LAN", "yes"}, std::pair{"ONBOOT", "no"}, std::pair{"BOOTPROTO", "static"}}) {
                EXPECT_EQ(Value(kGuestIf, key), value) << c.name << " " << key;
            }
        }
        const bool refused = c.name == std::string("prefix 31") || c.name == std::string("prefix 32") ||
                             c.name == std::string("the last subnet");
        EXPECT_EQ(Has(SyslogText(), "Failed to get dhcp config value of Guest Net"), refused) << c.name;
        EXPECT_EQ(Has(SyslogText(), "Failed to get key IPADDR from file /etc/sysconfig/network-scripts/ifcfg-lbr0."),
                  c.lbr0 == kNone)
            << c.name;
    }
}

// The management software saves the guest scope while the step stands
// after its interface write: the save waits for the step's scope lock and
// lands after it, so the user's scope and switch stand.
TEST_F(NetDomainStepsTest, AUsersScopeSavedWhileTheStepRunsStands)
{
    SetKey(kDefaults, "support_pci_wifi", "yes");
    ASSERT_TRUE(WriteFile(kScripts + "lbr0", "IPADDR=192.168.1.1\nNETMASK=255.255.255.0\n"));
    qvxtest::KDouble::SetRules({"stop call=rename path=" + kGuestIf,
                                // Records the attempts on the scope's lock.
                                "stop call=flock path=/tmp/lock/store.dhcpd-gbr-gbr at=1000"});
    const pid_t step = fork();
    if (step == 0) {
        _exit(UpdateGuestNetConf());
    }
    qvxtest::ReapOnExit stepGuard{step, {}};
    std::vector<int> stopped;
    while ((stopped = qvxtest::KDouble::Stopped()).empty() && waitpid(step, nullptr, WNOHANG) == 0) {
        usleep(10000);
    }
    ASSERT_EQ(stopped, std::vector<int>{step});
    stepGuard.resume = stopped;
    TENV_DHCP_SERVER_CONF user{};
    user.leaseTime = 3600;
    snprintf(user.start, sizeof user.start, "192.168.2.100");
    snprintf(user.end, sizeof user.end, "192.168.2.150");
    snprintf(user.interface, sizeof user.interface, "gbr");
    snprintf(user.dns1, sizeof user.dns1, "192.168.2.1");
    snprintf(user.netmask, sizeof user.netmask, "255.255.255.0");
    snprintf(user.router, sizeof user.router, "192.168.2.1");
    snprintf(user.tag, sizeof user.tag, "gbr");
    const pid_t save = fork();
    if (save == 0) {
        _exit(TENVNetDhcpServerConfigSet(&user, 1));
    }
    qvxtest::ReapOnExit saveGuard{save, {}};
    // The save either waits on the lock the step holds, or (without one)
    // has written.
    int status = 0;
    bool saved = false;
    for (;;) {
        if (waitpid(save, &status, WNOHANG) == save) {
            saved = true;
            break;
        }
        const auto tries = qvxtest::KDouble::Records("flock", "ex");
        if (std::any_of(tries.begin(), tries.end(), [](const qvxtest::KdRecord& r) { return r.result < 0; })) {
            break;
        }
        usleep(10000);
    }
    qvxtest::KDouble::SetRules({});
    kill(step, SIGCONT);
    stepGuard.resume.clear();
    int stepStatus = 0;
    ASSERT_EQ(waitpid(step, &stepStatus, 0), step);
    stepGuard.pid = 0;
    if (!saved) {
        ASSERT_EQ(waitpid(save, &status, 0), save);
    }
    saveGuard.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(Contents(kGuestConf),
              "interface=gbr\ndhcp-range=set:gbr,192.168.2.100,192.168.2.150,255.255.255.0,3600\n"
              "dhcp-option=tag:gbr,option:router,192.168.2.1\n"
              "dhcp-option=tag:gbr,option:dns-server,192.168.2.1\n");
    EXPECT_EQ(Contents(kGuestInfo), "enable=\"yes\"\n");
    EXPECT_EQ(Value(kGuestIf, "IPADDR"), "192.168.2.1");
}

TEST_F(NetDomainStepsTest, DomainDnsBecomesTheStaticServerList)
{
    SetKey(kInfo, "domain_dns", "192.0.2.53");
    RunTwice(UpdateDomainDns, 0, {"/etc/resolv.conf", kInfo}, "an address");
    EXPECT_EQ(ReadFile("/etc/resolv.conf"), "nameserver\t192.0.2.53\n");
    EXPECT_EQ(Value(kInfo, "dns_mode"), "static");
    EXPECT_EQ(Value(kInfo, "domain_dns"), "");

    // An address longer than 31 characters (IPv6) reaches the setting whole,
    // rather than being removed unread.
    ResetAppliance();
    SetKey(kInfo, "domain_dns", "2001:db8:1234:5678:9abc:def0:1234:5678");
    RunTwice(UpdateDomainDns, 0, {"/etc/resolv.conf", kInfo}, "an IPv6 address");
    EXPECT_EQ(ReadFile("/etc/resolv.conf"), "nameserver\t2001:db8:1234:5678:9abc:def0:1234:5678\n");
    EXPECT_EQ(Value(kInfo, "domain_dns"), "");

    // Not an address: the step fails once, and the key goes all the same.
    ResetAppliance();
    const std::string resolv = Contents("/etc/resolv.conf");
    SetKey(kInfo, "domain_dns", "dc.example");
    EXPECT_EQ(UpdateDomainDns(), -1);
    EXPECT_EQ(Value(kInfo, "domain_dns"), "");
    EXPECT_EQ(UpdateDomainDns(), 0);
    EXPECT_EQ(Contents("/etc/resolv.conf"), resolv);
    EXPECT_EQ(Value(kInfo, "dns_mode"), "");
}

TEST_F(NetDomainStepsTest, TftpServiceDefinitionIsWrittenOnce)
{
    const std::string dir = TENV_SERVICE_CONF_DIR_SYSTEM;
    const std::string file = dir + "/tenv_tftpsys.sc";
    const std::string other = "[SSH]\n\ttitle=\"SSH\"\n\tdesc=\"SSH\"\n\tdst.ports=\"22/tcp\"\n";
    for (bool before : {false, true}) {
        ResetAppliance();
        rmdir(dir.c_str());
        if (before) {
            // An older definition of the service beside another service.
            WriteFile(file, other + "[TFTP]\n\ttitle=\"TFTP\"\n\tdesc=\"TFTP\"\n\tdst.ports=\"69,1069/tcp,udp\"\n");
        }
        RunTwice(UpdateTftpServiceConf, 0, {file}, before ? "an older definition" : "none before");
        struct stat st {};
        ASSERT_EQ(stat(dir.c_str(), &st), 0);
        if (!before) {
            EXPECT_EQ(st.st_mode & 07777, 0755u) << "only root adds service definitions";
        }
        char buf[256];
        for (const auto& [key, value] :
             {std::pair{"dst.ports", "69/udp"}, std::pair{"port_forward", "yes"}, std::pair{"title", "TFTP"},
              std::pair{"desc", "TFTP"}, std::pair{"title_key", "firewall:firewall_service_opt_tftp"},
              std::pair{"desc_key", "firewall:firewall_service_desc_tftp"}}) {
            ASSERT_EQ(TLIBCFileGetSectionValue(file.c_str(), "TFTP", key, buf, sizeof(buf)), 0) << key;
            EXPECT_STREQ(buf, value) << key;
        }
        EXPECT_NE(TLIBCFileGetSectionValue(file.c_str(), "TFTP", "src.ports", buf, sizeof(buf)), 0);
        EXPECT_EQ(Has(ReadFile(file), other), before);
        // Written only: no router rule, nothing reloaded.
        EXPECT_EQ(ToolCallOrder(), std::vector<std::string>{});
    }

    // A package's service on the same port: nothing is registered.
    ResetAppliance();
    WriteFile("/usr/local/etc/services.d/pkg.sc", "[PKGTFTP]\n\ttitle=\"T\"\n\tdesc=\"T\"\n\tdst.ports=\"69/udp\"\n");
    EXPECT_EQ(UpdateTftpServiceConf(), -1);
    EXPECT_FALSE(PathExists(file));
    EXPECT_TRUE(Has(SyslogText(), "set section fail! (tenv_tftpsys.sc, ")) << SyslogText();
}

// ---- The domain and the name services ---------------------------------------

const std::string kNssBefore = "passwd: files\nshadow: files\ngroup: files\nhosts: files dns\n";
const std::string kDomainConf = "[global]\n\tworkgroup=OLDDOM\n\tsecurity=domain\n\tserver string=NAS\n";
const std::string kWorkgroupConf = "[global]\n\tworkgroup=HOME\n\tsecurity=user\n\tserver string=NAS\n";

TEST_F(NetDomainStepsTest, DomainIsLeftOnlyWhereTheModelLacksDomainSupport)
{
    struct {
        const char* name;
        const char* support;  // "supportdomain" of the defaults, nullptr: absent
        std::string smb;
        bool lockHeld;
        bool nssBroken;  // the join fails: no line of the user databases to switch
        int result;
        bool left;
        const char* logged;
    } cases[] = {
        {"domain, no support", nullptr, kDomainConf, false, false, 0, true,
         "[MigrateCheckDomainConf] Success to removing config of domain"},
        {"domain, support", "YES", kDomainConf, false, false, 0, false,
         "Skip removing domain config (is_support: 1, is_enabled: 1)"},
        {"workgroup, no support", "no", kWorkgroupConf, false, false, 0, false,
         "Skip removing domain config (is_support: 0, is_enabled: 0)"},
        {"settings lock held", nullptr, kDomainConf, true, false, 0, true,
         "[MigrateCheckDomainConf] Success to removing config of domain"},
        {"join fails", nullptr, kDomainConf, false, true, -1, false,
         "[MigrateCheckDomainConf] Failed to removing config of domain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        if (c.support != nullptr) {
            SetKey(kDefaults, "supportdomain", c.support);
        }
        SetKey(kInfo, "domainjoined", "yes");
        SetKey(kInfo, "enableduserhome", "yes");
        SetKey(kInfo, "runsamba", "yes");
        WriteFile(TENV_SMB_CONF, c.smb);
        WriteFile(kNss, c.nssBroken
                            ? "hosts: files dns\n"
                            : "passwd: files winbind ldap\nshadow: files winbind ldap\ngroup: files winbind ldap\n");
        // A reader's shared hold: the settings cannot be written now. (One
        // held by another process makes each writer wait five seconds first.)
        if (c.lockHeld) {
            ASSERT_EQ(TLIBCFileLock(TLIBC_LOCK_TENVINFO | LOCK_SH | LOCK_NB, 0), 0);
        }
        const int result = MigrateCheckDomainConf();
        if (c.lockHeld) {
            TLIBCFileUnlock(TLIBC_LOCK_TENVINFO);
        }
        EXPECT_EQ(result, c.result);
        const std::string conf = ReadFile(TENV_SMB_CONF);
        EXPECT_EQ(Has(conf, "\tsecurity=user\n") && Has(conf, "\tworkgroup=WORKGROUP\n"), c.left) << conf;
        if (!c.left) {
            EXPECT_EQ(conf, c.smb);
        }
        // The marks go before the leave, so also when it fails: the next
        // boot tries the leave again.
        const bool written = c.smb == kDomainConf && c.support == nullptr && !c.lockHeld;
        EXPECT_EQ(Value(kInfo, "domainjoined"), written ? "no" : "yes");
        EXPECT_EQ(Value(kInfo, "enableduserhome"), written ? "no" : "yes");
        EXPECT_EQ(Contents(kNss), c.nssBroken ? "hosts: files dns\n"
                                  : c.left    ? "passwd: files\nshadow: files\ngroup: files\n"
                                              : "passwd: files winbind ldap\nshadow: files winbind ldap\n"
                                                "group: files winbind ldap\n");
        // The file service has not started at this boot event: left alone.
        EXPECT_EQ(ToolCalls("S80samba.sh"), std::vector<std::string>{});
        const std::string log = SyslogText();
        EXPECT_TRUE(Has(log, c.logged)) << log;
        EXPECT_EQ(Has(log, "Failed to clear domain info, errno=[0x"), c.result != 0) << log;
        EXPECT_EQ(Has(log, "set domain config fail, errno=[0x0400 "), c.lockHeld) << log;
        // Left once: the next boot finds a workgroup.
        if (c.left) {
            EXPECT_EQ(MigrateCheckDomainConf(), 0);
            EXPECT_EQ(ReadFile(TENV_SMB_CONF), conf);
            EXPECT_TRUE(Has(SyslogText(), "Skip removing domain config (is_support: 0, is_enabled: 0)"));
        }
    }
    // No share configuration at all: nothing to leave.
    ResetAppliance();
    ASSERT_EQ(unlink(TENV_SMB_CONF), 0);
    EXPECT_EQ(MigrateCheckDomainConf(), 0);
    EXPECT_TRUE(Has(SyslogText(), "Failed to WINIQuery1.[0x")) << SyslogText();
}

// The leave killed part-way (a power cut at boot) after the share
// configuration says workgroup: the next boot's run finds a workgroup and
// leaves nothing, so the domain's marks must be gone already.
TEST_F(NetDomainStepsTest, ADomainLeaveKilledPartWayLeavesNoMarks)
{
    // Killed as the marks are written, and as the share configuration is.
    for (const char* rule : {"kill call=open path=/etc/tenvinfo.conf.~*", "kill call=open path=" TENV_SMB_CONF ".~*"}) {
        SCOPED_TRACE(rule);
        ResetAppliance();
        SetKey(kInfo, "domainjoined", "yes");
        SetKey(kInfo, "enableduserhome", "yes");
        WriteFile(TENV_SMB_CONF, kDomainConf);
        WriteFile(kNss, "passwd: files winbind\nshadow: files winbind\ngroup: files winbind\n");
        qvxtest::KDouble::SetRules({rule});
        EXPECT_EQ(InChild([] { return MigrateCheckDomainConf(); }), 128 + SIGKILL);
        qvxtest::KDouble::SetRules({});
        EXPECT_EQ(MigrateCheckDomainConf(), 0);
        EXPECT_TRUE(Has(ReadFile(TENV_SMB_CONF), "\tsecurity=user\n"));
        EXPECT_EQ(Value(kInfo, "domainjoined"), "no");
        EXPECT_EQ(Value(kInfo, "enableduserhome"), "no");
    }
}

TEST_F(NetDomainStepsTest, NameServicesFollowLdapBeforeTheDomain)
{
    struct {
        const char* name;
        bool ldap;
        bool domain;
        std::string nss;
        int result;
        std::string after;
    } cases[] = {
        {"LDAP and domain", true, true, kNssBefore, 0,
         "passwd: files ldap winbind\nshadow: files ldap winbind\ngroup: files ldap winbind\nhosts: files dns\n"},
        {"domain", false, true, kNssBefore, 0,
         "passwd: files winbind ldap\nshadow: files winbind ldap\ngroup: files winbind ldap\nhosts: files dns\n"},
        {"neither", false, false, kNssBefore, 0, kNssBefore},
        // Written on another system: each switched line is written back as
        // its own text with a source more, the other lines as they were.
        {"domain, CR LF line ends", false, true,
         "passwd: files\r\nshadow: files\r\ngroup: files\r\nhosts: files dns\r\n", 0,
         "passwd: files winbind ldap\nshadow: files winbind ldap\ngroup: files winbind ldap\nhosts: files dns\r\n"},
        // No line of the user databases to switch.
        {"LDAP, no passwd line", true, false, "hosts: files dns\n", -1, "hosts: files dns\n"},
        {"domain, no passwd line", false, true, "hosts: files dns\n", -1, "hosts: files dns\n"},
    };
    for (const auto& c : cases) {
        ResetAppliance();
        SetKey(kInfo, "ldapbinded", c.ldap ? "yes" : "no");
        SetKey(kInfo, "domainjoined", c.domain ? "yes" : "no");
        WriteFile(kNss, c.nss);
        RunTwice(UpdateNsswitchConf, c.result, {kNss}, c.name);
        EXPECT_EQ(Contents(kNss), c.after) << c.name;
        const std::string log = SyslogText();
        EXPECT_EQ(Has(log, "Failed to set ldap to [/etc/nsswitch.conf]"), c.result != 0 && c.ldap) << c.name;
        EXPECT_EQ(Has(log, "Failed to set winbind to [/etc/nsswitch.conf]"), c.result != 0 && !c.ldap) << c.name;
    }
}

// The account files the share list is built with.
const std::vector<std::pair<std::string, std::string>> kAccounts = {
    {"/etc/passwd", "root:x:0:0::/root:/bin/sh\n"},
    {"/etc/shadow", "root:*:19000:0:99999:7:::\n"},
    {"/etc/group", "root:x:0:\nusers:x:100:\n"},
    {"/etc/group_desc", "users:all users\n"},
    {"/etc/tenvuser.conf", ""},
    {"/etc/tenvappprivilege.conf", ""},
    {"/usr/tenv/etc/private/smbpasswd", ""},
};

// The step in a child of its own: the share code caches the model's disk
// ports for the life of a process, which would leak into later tests that
// set other ports.
int RecycleBinStepInChild()
{
    return qvxtest::ApplianceTest::InChild([] { return UpdateRecycleBinConf() == 0 ? 0 : 1; }) == 0 ? 0 : -1;
}

TEST_F(NetDomainStepsTest, OldRecycleBinSwitchBecomesEveryShareFlag)
{
    const std::string shares = "[a]\n\tpath=/volume1/a\n\twriteable=yes\n[b]\n\tpath=/volume1/b\n\twriteable=yes\n";
    // The share list is built with the accounts.
    for (const auto& [path, text] : kAccounts) {
        WriteFile(path, text, 0600);
    }
    WriteFile("/volume1/a/file", "data");
    WriteFile("/volume1/b/file", "data");
    WriteFile(TENV_SMB_CONF, shares);
    SetKey(kInfo, "cifs_recycle_bin_enabled", "YES");
    RunTwice(RecycleBinStepInChild, 0, {TENV_SMB_CONF, kInfo}, "two shares");
    char buf[64];
    for (const char* name : {"a", "b"}) {
        ASSERT_EQ(TLIBCFileGetSectionValue(TENV_SMB_CONF, name, "enable recycle bin", buf, sizeof(buf)), 0) << name;
        EXPECT_STREQ(buf, "yes") << name;
    }
    EXPECT_EQ(Value(kInfo, "enable_homeshare_recyclebin"), "yes");
    EXPECT_EQ(Value(kInfo, "cifs_recycle_bin_enabled"), "");

    // A share that cannot take its flag (its volume is not mounted): the
    // switch stays for the next run.
    WriteFile(TENV_SMB_CONF, shares + "[gone]\n\tpath=/volume9/gone\n");
    // The share database notes the file's time in whole seconds: a rewrite
    // within the second of the last run must still be seen.
    const struct timespec later[2] = {{time(nullptr) + 2, 0}, {time(nullptr) + 2, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, TENV_SMB_CONF, later, 0), 0);
    SetKey(kInfo, "cifs_recycle_bin_enabled", "yes");
    EXPECT_EQ(RecycleBinStepInChild(), -1);
    EXPECT_EQ(Value(kInfo, "cifs_recycle_bin_enabled"), "yes");
    EXPECT_TRUE(Has(SyslogText(), "Upgrade recycle bin conf failed. [0x")) << SyslogText();
}

}  // namespace
