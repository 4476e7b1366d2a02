// An old system brought forward: its files are seeded, the real updater
// installs the profile's package (whose migration "all" runs with the
// system's build, 2150), and then the appliance boots twice, each boot
// calling the updater once for every boot event with the saved version file
// of the system before the update. A build-gated step runs at the end of the
// update and again at the first boot, so the first boot must leave the files
// those steps wrote as the update left them; a second boot changes nothing.
//
// The two tables below are the scenario: a step's files go into them.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/conf.h"
#include "core/encoding.h"
#include "qvx/sched_task.h"
#include "scheduler/tenvschedgetter.h"
#include "e2e.h"

namespace e2e {
namespace {

// A file of the old system (key empty), or one key of a settings file or of
// a section of a sectioned file.
struct Seed {
    std::string path;
    std::string key;
    std::string section;
    std::string value;  // the file's content, or the key's value
};

// What a step writes, as the update leaves it. Rows of the boot-event steps
// also say what the first boot makes of it; every other row must come out of
// the first boot as the update left it.
struct Watched {
    std::string path;
    std::string key;  // "": the whole file
    std::string section;
    std::string afterUpdate;  // kChecked: the test looks at it itself
    std::optional<std::string> afterBoot = std::nullopt;
};

constexpr const char* kSaved = "/etc/saved/VERSION";
const std::string kMissing = "<none>";
const std::string kChecked = "<checked by the test>";
const std::string kInfo = "/etc/tenvinfo.conf";
const std::string kSms = "/usr/tenv/etc/tenvsms.conf";
const std::string kDefaults = "/etc.defaults/tenvinfo.conf";
const std::string kIfcfg = "/etc/sysconfig/network-scripts/ifcfg-";
const std::string kDdns = "/etc/ddns.conf";
const std::string kSmbPasswd = "/usr/tenv/etc/private/smbpasswd";
const std::string kHashes =
    "AAD3B435B51404EEAAD3B435B51404EE:31D6CFE0D16AE931B73C59D7E0C089C0:[U          ]:LCT-5F000000:\n";
const std::string kSmbDefaults = "/usr/tenv/etc.defaults/smb.conf";
const std::string kSmb = "/usr/tenv/etc/smb.conf";
const std::string kSmbConf =
    "[global]\n\tworkgroup = WORKGROUP\n\tmax protocol = smb2\n[public]\n\tpath = /volume1/public\n";
// The live share configuration of a member of an NT4-style domain, on a
// model without domain support.
const std::string kSmbDomainConf =
    "[global]\n\tworkgroup = OLDDOM\n\tsecurity = domain\n\tmax protocol = smb2\n"
    "[public]\n\tpath = /volume1/public\n";
const std::string kNss = "/etc/nsswitch.conf";
const std::string kNssOld = "passwd: files\nshadow: files\ngroup: files\nhosts: files dns\n";
const std::string kGuestScope =
    "interface=gbr\ndhcp-range=set:gbr,192.168.2.2,192.168.2.254,255.255.255.0,86400\n"
    "dhcp-option=tag:gbr,option:router,192.168.2.1\ndhcp-option=tag:gbr,option:dns-server,192.168.2.1\n";
const std::string kCronKept = "0 0 * * * root /usr/tenv/bin/report\n";
const std::string kLocalBkp = "/etc/tenvlocalbkp.conf";
const std::string kNetBkp = "/etc/tenvnetbkp.conf";
const std::string kS3Bkp = "/etc/tenvnetbkps3.conf";
const std::string kLunBkp = "/usr/tenv/etc/lunbkp/lunbkptask.conf";
const std::string kSmartTasks = "/usr/tenv/etc/smarttasks.info";
const std::string kTaskStore = "/usr/tenv/etc/scheduled_tasks";
const std::string kFeasible = "0\t23\t*\t*\t1,5\troot\t/usr/tenv/bin/tenv_poweroff_feasible_check\n";
const std::vector<std::string> kBootEvents = {"before_network_start", "before_space_assemble", "before_scemd_start",
                                              "before_service_start"};

const std::string kEventPass = "mail-Pa55:word";
const std::string kSmsPass = "sms secret 42";
const std::string kSite = "<VirtualHost *:8080>\nRewriteEngine on\n</VirtualHost>\n";
const std::string kInheritingSite = "<VirtualHost *:8080>\nRewriteEngine on\nRewriteOptions Inherit\n</VirtualHost>\n";

// The scrambled Base64 form the older system stored its SMS password in.
std::string ScrambledForm(const std::string& text)
{
    std::vector<char> bytes(text.size() + 1);
    int cap = static_cast<int>(bytes.size());
    EXPECT_EQ(TENVBufCrypt(text.data(), static_cast<int>(text.size()), bytes.data(), &cap), 0);
    return TENVEncodingBase64EncodeBuf(bytes.data(), bytes.size());
}

std::vector<Seed> OldSystem()
{
    const std::string mail = "/usr/tenv/letterhall/etc/";
    return {
        {"/usr/tenv/etc/manutil.conf", "", "", "model=old\n"},
        {"/usr/tenv/etc/php.ini", "", "", "[PHP]\n"},
        {"/usr/tenv/apache/conf/server-ca.crt", "", "", "INTERMEDIATE CERT\n"},
        {"/usr/tenv/etc/sites-available/web.alt_port.conf", "", "", kSite},
        {"/usr/tenv/etc/sites-enabled/web.alt_port.conf", "", "", kSite},
        {kInfo, "eventpass", "", kEventPass},
        {kSms, "", "", "[tenvsms]\nuser=\"admin\"\npasswd=\"" + ScrambledForm(kSmsPass) + "\"\n"},
        {"/usr/local/etc/rc.d/pkgA.sh", "", "", "#!/bin/sh\n"},
        {"/usr/local/etc/rc.d/pkgB.sh", "", "", "#!/bin/sh\n"},
        {"/var/packages/pkgA/INFO", "", "", "package=\"pkgA\"\n"},
        {kInfo, "runsnmpd", "", "yes"},
        {"/usr/tenv/etc/snmpd.conf", "", "", "syslocation rack\n"},
        {mail + "aliases", "", "", "postmaster: root\n"},
        {mail + "main.cf", "", "", "myhostname = nas\n"},
        {mail + "master.cf", "", "", "smtp inet n - n - - smtpd\n"},
        {mail + "dovecot.conf", "", "", "protocols = imap\n"},
        {kInfo, "configured", "", "yes"},
        {kInfo, "sata_deep_sleep_en", "", "yes"},
        {kInfo, "satadeepsleeptimer", "", "30"},
        {kInfo, "run_ntpdate", "", "yes"},
        {kDefaults, "maxlanport", "", "1"},
        {kInfo, "maxlanport", "", "2"},
        {kIfcfg + "wlan0", "", "", "DEVICE=wlan0\n"},
        {"/etc/hostapd/hostapd-wlan0.conf", "", "", "ssid=nas\n"},
        {kIfcfg + "eth0", "", "", "DEVICE=eth0\nBRIDGE=lbr0\n"},
        {kDdns, "", "", "[Tenvarix]\n\thostname=nas.example\n\tusername=owner\n\tip=192.0.2.7\n"},
        {kSmbPasswd, "", "", "root:0:" + kHashes + "admin:1024:" + kHashes},
        {kSmbDefaults, "", "", kSmbConf},
        {kSmb, "", "", kSmbDomainConf},
        {kInfo, "domainjoined", "", "yes"},
        {kInfo, "enableduserhome", "", "yes"},
        {kNss, "", "", kNssOld},
        {kInfo, "domain_dns", "", "192.0.2.53"},
        {kInfo, "cifs_recycle_bin_enabled", "", "yes"},
        {"/volume1/public/file", "", "", "data"},
        // The accounts the share list is built with.
        {"/etc/passwd", "", "", "root:x:0:0::/root:/bin/sh\n"},
        {"/etc/shadow", "", "", "root:*:19000:0:99999:7:::\n"},
        {"/etc/group", "", "", "root:x:0:\nusers:x:100:\n"},
        {"/etc/group_desc", "", "", "users:all users\n"},
        {"/etc/tenvuser.conf", "", "", ""},
        {"/etc/tenvappprivilege.conf", "", "", ""},
        {kDefaults, "support_pci_wifi", "", "yes"},
        {kIfcfg + "lbr0", "", "", "DEVICE=lbr0\nIPADDR=192.168.1.1\nNETMASK=255.255.255.0\n"},
        {"/etc/crontab", "", "",
         "0 3 * * * root /usr/bin/vacuumdb -a\n" + kCronKept + "0 2 * * * root /bin/rm -f /var/log/*.html\n" +
             "0 */8 * * * root /usr/sbin/ntpdate -b pool.example\n" + "0 23 * * 1,5 root /sbin/poweroff\n" +
             "0 3 * * * root /usr/tenv/bin/smartctl -t short /dev/sda\n" +
             "30 3 * * * root /usr/tenv/bin/tenvlocalbkp -a \"daily\"\n" +
             "0 1 * * 2 root /usr/tenv/bin/tenvnetbkp -a \"net1\"\n" +
             "15 2 * * 6 root /usr/tenv/bin/tenvnetbkps3 --s3add \"s3job\"\n" +
             "45 5 * * 0 root /usr/tenv/bin/tenvlunbkp --eq \"lunjob\"\n"},
        {kInfo, "timezone", "", "Asia/Taipei"},
        {"/etc/TZ", "", "", "UTC0\n"},
        {"/etc/ntp.conf", "", "",
         "driftfile /var/lib/ntp/drift\nserver 0.pool.example\nserver 1.pool.example prefer\n"},
        {kLocalBkp, "", "", "[daily]\n\tbkp_shares=\"photos,music\"\n\tdest=\"usb1\"\n"},
        {kNetBkp, "", "", "[net1]\n\tbkp_folders=\"/docs\"\n[unscheduled]\n\tbkp_folders=\"/misc\"\n"},
        {kS3Bkp, "", "", "[s3job]\n\tbkp_folders=\"/photos\"\n"},
        {kLunBkp, "", "", "[lunjob]\n\tlunname=\"lun1\"\n"},
        {kSmartTasks, "", "", "sda\tquick\t7f\t3:15\n"},
    };
}

std::vector<Watched> StepFiles()
{
    const std::string kept = "/usr/tenv/etc/packages/PostKeep/OldConf/";
    return {
        {"/usr/tenv/etc/manutil.conf", "", "", kMissing},
        {"/usr/tenv/etc/php.ini", "", "", kMissing},
        {"/usr/tenv/apache/conf/server-ca.crt", "", "", kMissing},
        {"/usr/tenv/etc/ssl/ssl.intercrt/server-ca.crt", "", "", "INTERMEDIATE CERT\n"},
        {"/usr/tenv/etc/sites-available/web.alt_port.conf", "", "", kInheritingSite},
        {"/usr/tenv/etc/sites-enabled/web.alt_port.conf", "", "", kInheritingSite},
        {kInfo, "eventpass", "", ""},
        {kInfo, "eventpasscrypted", "", kChecked},
        {kInfo, "eventpasscrypted_form", "", "2"},
        {kSms, "passwd", "tenvsms", kChecked},
        {kSms, "passwd_form", "tenvsms", "2"},
        {kSms, "user", "tenvsms", "admin"},
        {"/usr/local/etc/rc.d/pkgA.sh", "", "", kMissing},
        {"/usr/local/etc/rc.d/pkgB.sh", "", "", "#!/bin/sh\n"},
        {"/usr/tenv/etc/snmpd.conf", "", "", "syslocation rack\n\nrocommunity qorm localhost\n"},
        {kept + "aliases", "", "", "postmaster: root\n"},
        {kept + "main.cf", "", "", "myhostname = nas\n"},
        {kept + "master.cf", "", "", "smtp inet n - n - - smtpd\n"},
        {kept + "dovecot.conf", "", "", "protocols = imap\n"},
        {kInfo, "configured", "", "yes", "no"},
        {kInfo, "sata_deep_sleep_en", "", "yes", ""},
        {kInfo, "satadeepsleeptimer", "", "30", ""},
        {kInfo, "run_ntpdate", "", ""},
        {kInfo, "run_ntpd", "", ""},
        {kInfo, "run_ntp_client", "", "yes"},
        {kInfo, "run_ntp_server", "", "no"},
        {kInfo, "maxlanport", "", "2", "1"},
        // A model with Wi-Fi keeps its Wi-Fi files and gains a guest network.
        {kIfcfg + "wlan0", "", "", "DEVICE=wlan0\n"},
        {"/etc/hostapd/hostapd-wlan0.conf", "", "", "ssid=nas\n"},
        {kIfcfg + "eth0", "", "", "DEVICE=eth0\nBRIDGE=lbr0\n"},
        {"/etc/dhcpd/dhcpd-gbr-gbr.conf", "", "", kGuestScope},
        {"/etc/dhcpd/dhcpd-gbr-gbr.info", "", "", "enable=\"no\"\n"},
        {kIfcfg + "gbr", "IPADDR", "", "192.168.2.1"},
        {kIfcfg + "gbr", "NETMASK", "", "255.255.255.0"},
        {kIfcfg + "gbr", "LOCAL_LAN", "", "yes"},
        {kInfo, "domain_dns", "", ""},
        {kInfo, "dns_mode", "", "static"},
        {"/etc/resolv.conf", "", "", "nameserver\t192.0.2.53\n"},
        {"/usr/tenv/etc/services.d/tenv_tftpsys.sc", "dst.ports", "TFTP", "69/udp"},
        // Joined at the update, the name services list the domain; the first
        // boot leaves the domain the model cannot serve.
        {kNss, "", "",
         "passwd: files winbind ldap\nshadow: files winbind ldap\ngroup: files winbind ldap\nhosts: files dns\n",
         kNssOld},
        {kSmb, "security", "global", "domain", "user"},
        {kInfo, "domainjoined", "", "yes", "no"},
        {kInfo, "enableduserhome", "", "yes", "no"},
        {kDdns, "enable_heartbeat", "Tenvarix", "yes"},
        {kDdns, "hostname", "Tenvarix", "nas.example"},
        {kDdns, "ip", "Tenvarix", "192.0.2.7"},
        {kSmbPasswd, "", "", "admin:1024:" + kHashes},
        {kSmbDefaults, "max protocol", "global", ""},
        {kSmbDefaults, "workgroup", "global", "WORKGROUP"},
        {kSmb, "max protocol", "global", ""},
        {kSmb, "workgroup", "global", "OLDDOM", "WORKGROUP"},
        {kSmb, "path", "public", "/volume1/public"},
        {kSmb, "enable recycle bin", "public", "yes"},
        {kInfo, "cifs_recycle_bin_enabled", "", ""},
        {kInfo, "enable_homeshare_recyclebin", "", "yes"},
        {"/etc/crontab", "", "", kChecked},
        {kTaskStore, "", "", kChecked},
        {kSmartTasks, "", "", kMissing},
        {kNetBkp, "schedule_id", "net1", "3"},
        {kNetBkp, "schedule_id", "unscheduled", "-1"},
        {kS3Bkp, "schedule_id", "s3job", "4"},
        {kLunBkp, "schedule_id", "lunjob", "5"},
        {kLunBkp, "dest_type", "lunjob", "0"},
        {"/etc/TZ", "", "", "CST-8\n"},
        {"/etc/ntp.conf", "", "", "server 1.pool.example prefer\n"},
        {kLocalBkp, "bkp_folders", "daily", "/photos:/music"},
        {kLocalBkp, "bkp_shares", "daily", ""},
        {kLocalBkp, "dest", "daily", "usb1"},
        {kLocalBkp, "schedule_id", "daily", "2"},
    };
}

std::string Label(const Watched& w)
{
    return w.path + (w.section.empty() ? "" : "[" + w.section + "]") + (w.key.empty() ? "" : ":" + w.key);
}

std::string Current(const Watched& w)
{
    if (w.key.empty()) {
        return qvxtest::ApplianceTest::PathExists(w.path) ? qvxtest::ApplianceTest::ReadFile(w.path) : kMissing;
    }
    char buf[4096] = "";
    if (w.section.empty()) {
        return TLIBCFileGetKeyValue(w.path.c_str(), w.key.c_str(), buf, sizeof(buf), 0) > 0 ? buf : "";
    }
    return TLIBCFileGetSectionValue(w.path.c_str(), w.section.c_str(), w.key.c_str(), buf, sizeof(buf)) == 0 ? buf : "";
}

using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const std::vector<Watched>& watched)
{
    Snapshot s;
    for (const Watched& w : watched) {
        s[Label(w)] = Current(w);
    }
    return s;
}

// The task runner's crontab lines of the five tasks the update makes.
std::string TaskLines()
{
    return "15\t3\t*\t*\t*\troot\t/tmp/tenvschedtask --run id=1\n"
           "30\t3\t*\t*\t0,1,2,3,4,5,6\troot\t/tmp/tenvschedtask --run id=2\n"
           "0\t1\t*\t*\t2\troot\t/tmp/tenvschedtask --run id=3\n"
           "15\t2\t*\t*\t6\troot\t/tmp/tenvschedtask --run id=4\n"
           "45\t5\t*\t*\t0\troot\t/tmp/tenvschedtask --run id=5\n";
}

// "id name command" of every stored task.
std::vector<std::string> StoredTasks()
{
    std::vector<std::string> out;
    for (long id = 1; id < 20; ++id) {
        qvx::SchedTask t(TENVSchedTaskAlloc());
        if (t && TENVSchedTaskLoad(id, t.get()) == 0) {
            char name[4096] = "", cmd[16384] = "";
            TENVSchedTaskGetName(name, sizeof(name), t.get());
            TENVSchedTaskGetCmd(cmd, sizeof(cmd), t.get());
            out.push_back(std::to_string(id) + " " + name + " " + cmd);
        }
    }
    return out;
}

std::string Decrypt(const std::string& enciphered)
{
    char plain[4096] = "";
    return TLIBCryptSzDecrypt(enciphered.c_str(), plain, sizeof(plain)) != nullptr ? plain : "<undecryptable>";
}

class MigrationTest : public E2ETest {
protected:
    void SetUp() override
    {
        E2ETest::SetUp();
        if (Profile() != "flash8" || Installer()) {
            GTEST_SKIP() << "the flash8 appliance only";
        }
    }

    static void SeedOldSystem()
    {
        for (const Seed& s : OldSystem()) {
            if (s.key.empty()) {
                ASSERT_TRUE(WriteFile(s.path, s.value, 0644)) << s.path;
            } else if (s.section.empty()) {
                ASSERT_EQ(TLIBCFileSetKeyValue(s.path.c_str(), s.key.c_str(), s.value.c_str(), "%s=\"%s\"\n"), 1);
            } else {
                ASSERT_EQ(TLIBCFileSetSectionValue(s.path.c_str(), s.section.c_str(), s.key.c_str(), s.value.c_str(),
                                                   "%s=\"%s\"\n"),
                          0);
            }
        }
    }

    // One boot: the updater once for each boot event, in start-up order.
    static void Boot(const std::string& which)
    {
        for (const std::string& event : kBootEvents) {
            qvxtest::RunResult r = Updater({"-c", event, "-p", kSaved});
            EXPECT_EQ(r.exitCode, 0) << which << " boot, " << event << ":\n" << r.err << SyslogText();
        }
    }
};

TEST_F(MigrationTest, UpdateThenTwoBootsBringTheOldSystemForwardOnce)
{
    SeedOldSystem();
    ASSERT_TRUE(WriteFile(kSaved, ReadFile("/etc.defaults/VERSION")));
    qvxtest::RunResult r = Update(Package());
    ASSERT_EQ(r.exitCode, 0) << r.err << SyslogText();
    ASSERT_NE(SyslogText().find(kMigrationLine), std::string::npos);

    const std::vector<Watched> watched = StepFiles();
    Snapshot updated = Take(watched);
    for (const Watched& w : watched) {
        if (w.afterUpdate != kChecked) {
            EXPECT_EQ(updated[Label(w)], w.afterUpdate) << Label(w);
        }
    }
    EXPECT_EQ(Decrypt(updated[kInfo + ":eventpasscrypted"]), kEventPass);
    EXPECT_EQ(Decrypt(updated[kSms + "[tenvsms]:passwd"]), kSmsPass);
    // The disk test and the four backups are tasks now, and the crontab runs
    // them through the task runner; the power-off line runs the check.
    EXPECT_EQ(updated["/etc/crontab"], kCronKept + kFeasible + TaskLines()) << updated["/etc/crontab"];
    EXPECT_EQ(StoredTasks(), (std::vector<std::string>{
                                 "1 Test on disk 1 /usr/tenv/bin/tenv_smart_test --type=quick --disk=sel sda",
                                 "2 daily /usr/tenv/bin/tenvlocalbkp -a \"daily\"",
                                 "3 net1 /usr/tenv/bin/tenvnetbkp -a \"net1\"",
                                 "4 s3job /usr/tenv/bin/tenvnetbkps3 --s3add \"s3job\"",
                                 "5 lunjob /usr/tenv/bin/tenvlunbkp --eq \"lunjob\"",
                             }));

    Boot("first");
    Snapshot booted = Take(watched);
    for (const Watched& w : watched) {
        EXPECT_EQ(booted[Label(w)], w.afterBoot.value_or(updated[Label(w)])) << Label(w) << " after the first boot";
    }

    Boot("second");
    EXPECT_EQ(Take(watched), booted) << "the second boot changed a file";
}

}  // namespace
}  // namespace e2e
