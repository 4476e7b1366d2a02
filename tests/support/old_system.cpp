/*
 * Describes a device running the older system and what the update should leave on it.
 * OldSystemSettings lists whole files and key values to seed, and MigratedSettings lists the
 * expected results, some also with the value expected after the first boot. SeedOldSystem writes
 * the first list, and OldSystemFiles gathers every path either list touches. TakeSnapshot reads
 * the second list into a map keyed by SettingLabel. MigratedCrontab, MigratedTasks and StoredTasks
 * cover the scheduled tasks checked apart, and DecryptStored turns a stored enciphered value back
 * into text.
 */
#include "old_system.h"

#include <cstdio>
#include <set>

#include "appliance.h"
#include "core/conf.h"
#include "core/encoding.h"
#include "qvx/sched_task.h"
#include "scheduler/tenvschedgetter.h"
#include "task_line.h"

namespace qvxtest {
namespace {

// Short aliases for the event-password and SMS file paths, so seeding and reading use the same
// files.
const std::string& kInfo = kEventPassFile;
const std::string& kSms = kSmsFile;
const std::string kDefaults = "/etc.defaults/tenvinfo.conf";
const std::string kIfcfg = "/etc/sysconfig/network-scripts/ifcfg-";
const std::string kDdns = "/etc/ddns.conf";
const std::string kSmbPasswd = "/usr/tenv/etc/private/smbpasswd";
// One smbpasswd tail shared by every account line built below.
const std::string kHashes =
    "AAD3B435B51404EEAAD3B435B51404EE:31D6CFE0D16AE931B73C59D7E0C089C0:[U          ]:LCT-5F000000:\n";
const std::string kSmbDefaults = "/usr/tenv/etc.defaults/smb.conf";
const std::string kSmb = "/usr/tenv/etc/smb.conf";
// The shipped share defaults; the update is expected to leave their max protocol empty and keep
// the workgroup.
const std::string kSmbConf =
    "[global]\n\tworkgroup = WORKGROUP\n\tmax protocol = smb2\n[public]\n\tpath = /volume1/public\n";
// The live share configuration of a member of an NT4-style domain, on a
// model without domain support.
const std::string kSmbDomainConf =
    "[global]\n\tworkgroup = OLDDOM\n\tsecurity = domain\n\tmax protocol = smb2\n"
    "[public]\n\tpath = /volume1/public\n";
const std::string kNss = "/etc/nsswitch.conf";
// The name service list before the update, which the first boot is expected to restore.
const std::string kNssOld = "passwd: files\nshadow: files\ngroup: files\nhosts: files dns\n";
// The guest network's DHCP scope the update is expected to add on a model with Wi-Fi.
const std::string kGuestScope =
    "interface=gbr\ndhcp-range=set:gbr,192.168.2.2,192.168.2.254,255.255.255.0,86400\n"
    "dhcp-option=tag:gbr,option:router,192.168.2.1\ndhcp-option=tag:gbr,option:dns-server,192.168.2.1\n";
// A crontab line the update must keep: it is in the seeded crontab and starts MigratedCrontab.
const std::string kCronKept = "0 0 * * * root /usr/tenv/bin/report\n";
const std::string kLocalBkp = "/etc/tenvlocalbkp.conf";
const std::string kNetBkp = "/etc/tenvnetbkp.conf";
const std::string kS3Bkp = "/etc/tenvnetbkps3.conf";
const std::string kLunBkp = "/usr/tenv/etc/lunbkp/lunbkptask.conf";
const std::string kSmartTasks = "/usr/tenv/etc/smarttasks.info";
const std::string kTaskStore = "/usr/tenv/etc/scheduled_tasks";
// Expected in the migrated crontab at the schedule of the seeded poweroff line, which is not
// expected there.
const std::string kFeasible = "0\t23\t*\t*\t1,5\troot\t/usr/tenv/bin/tenv_poweroff_feasible_check\n";

const std::string kSite = "<VirtualHost *:8080>\nRewriteEngine on\n</VirtualHost>\n";
// The form the update is expected to give both site files: the same host with RewriteOptions
// Inherit added.
const std::string kInheritingSite = "<VirtualHost *:8080>\nRewriteEngine on\nRewriteOptions Inherit\n</VirtualHost>\n";

// The scrambled Base64 form the older system stored its SMS password in.
std::string ScrambledForm(const std::string& text)
{
    std::vector<char> bytes(text.size() + 1);
    int cap = static_cast<int>(bytes.size());
    // On failure the form is empty, and that empty string goes into the SMS file as the password.
    if (TENVBufCrypt(text.data(), static_cast<int>(text.size()), bytes.data(), &cap) != 0) {
        return "";
    }
    return TENVEncodingBase64EncodeBuf(bytes.data(), bytes.size());
}

// The task runner's crontab lines of the five tasks the update makes.
std::string TaskLines()
{
    // Ids 1 to 5 in MigratedTasks order, each at the schedule of its seeded source, e.g. the daily
    // backup's "30 3 * * *" becomes weekdays 0 to 6 and the SMART task's 3:15 becomes minute 15,
    // hour 3.
    return TaskLine("15\t3\t*\t*\t*\t", 1) + TaskLine("30\t3\t*\t*\t0,1,2,3,4,5,6\t", 2) +
           TaskLine("0\t1\t*\t*\t2\t", 3) + TaskLine("15\t2\t*\t*\t6\t", 4) + TaskLine("45\t5\t*\t*\t0\t", 5);
}

}  // namespace

std::vector<OldSetting> OldSystemSettings()
{
    const std::string mail = "/usr/tenv/letterhall/etc/";
    // An empty key writes the whole file, a key alone a key=value line, and a key with a section a
    // value in that section; keyed entries add to files written earlier in the list.
    return {
        {"/usr/tenv/etc/manutil.conf", "", "", "model=old\n"},
        {"/usr/tenv/etc/php.ini", "", "", "[PHP]\n"},
        {"/usr/tenv/apache/conf/server-ca.crt", "", "", "INTERMEDIATE CERT\n"},
        {"/usr/tenv/etc/sites-available/web.alt_port.conf", "", "", kSite},
        {"/usr/tenv/etc/sites-enabled/web.alt_port.conf", "", "", kSite},
        {kInfo, "eventpass", "", kOldEventPass},
        {kSms, "", "", "[tenvsms]\nuser=\"admin\"\npasswd=\"" + ScrambledForm(kOldSmsPass) + "\"\n"},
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

std::vector<MigratedSetting> MigratedSettings()
{
    // The mail files are expected moved from the mail directory into this kept-config directory
    // unchanged.
    const std::string kept = "/usr/tenv/etc/packages/PostKeep/OldConf/";
    // Each entry's fourth value is what the update should leave; kNoFile expects the file gone and
    // kCheckedApart marks a value compared by another check.
    return {
        {"/usr/tenv/etc/manutil.conf", "", "", kNoFile},
        {"/usr/tenv/etc/php.ini", "", "", kNoFile},
        {"/usr/tenv/apache/conf/server-ca.crt", "", "", kNoFile},
        {"/usr/tenv/etc/ssl/ssl.intercrt/server-ca.crt", "", "", "INTERMEDIATE CERT\n"},
        {"/usr/tenv/etc/sites-available/web.alt_port.conf", "", "", kInheritingSite},
        {"/usr/tenv/etc/sites-enabled/web.alt_port.conf", "", "", kInheritingSite},
        {kInfo, "eventpass", "", ""},
        {kInfo, "eventpasscrypted", "", kCheckedApart},
        {kInfo, "eventpasscrypted_form", "", "2"},
        {kSms, "passwd", "tenvsms", kCheckedApart},
        {kSms, "passwd_form", "tenvsms", "2"},
        // The update marks the values it converted; the first boot finds
        // nothing left to convert and marks the SMS store current.
        {kInfo, "tenvsms_passwd_form", "", "", "2"},
        {kSms, "user", "tenvsms", "admin"},
        {"/usr/local/etc/rc.d/pkgA.sh", "", "", kNoFile},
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
        {"/etc/crontab", "", "", kCheckedApart},
        {kTaskStore, "", "", kCheckedApart},
        {kSmartTasks, "", "", kNoFile},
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

bool SeedOldSystem()
{
    for (const OldSetting& s : OldSystemSettings()) {
        bool ok = false;
        if (s.key.empty()) {
            ok = ApplianceTest::WriteFile(s.path, s.value, 0644);
        } else if (s.section.empty()) {
            // The two setters report success differently: 1 for a plain key, 0 for a section
            // value.
            ok = TLIBCFileSetKeyValue(s.path.c_str(), s.key.c_str(), s.value.c_str(), "%s=\"%s\"\n") == 1;
        } else {
            ok = TLIBCFileSetSectionValue(s.path.c_str(), s.section.c_str(), s.key.c_str(), s.value.c_str(),
                                          "%s=\"%s\"\n") == 0;
        }
        if (!ok) {
            // Stops at the first failure, leaving earlier entries written.
            fprintf(stderr, "old system: cannot write %s %s\n", s.path.c_str(), s.key.c_str());
            return false;
        }
    }
    return true;
}

std::vector<std::string> OldSystemFiles()
{
    std::vector<std::string> files;
    std::set<std::string> seen;
    // The set only filters repeats; files keeps first-seen order, old settings' paths before the
    // migrated ones.
    auto add = [&](const std::string& path) {
        if (seen.insert(path).second) {
            files.push_back(path);
        }
    };
    for (const OldSetting& s : OldSystemSettings()) {
        add(s.path);
    }
    for (const MigratedSetting& s : MigratedSettings()) {
        add(s.path);
    }
    return files;
}

std::string SettingLabel(const MigratedSetting& s)
{
    // E.g. the smb.conf workgroup entry gives ".../smb.conf[global]:workgroup"; a whole-file entry
    // is just its path.
    return s.path + (s.section.empty() ? "" : "[" + s.section + "]") + (s.key.empty() ? "" : ":" + s.key);
}

std::string SettingValue(const MigratedSetting& s)
{
    if (s.key.empty()) {
        // A missing whole file reads as kNoFile, so it compares equal to an expected kNoFile.
        return ApplianceTest::PathExists(s.path) ? ApplianceTest::ReadFile(s.path) : kNoFile;
    }
    char buf[4096] = "";
    if (s.section.empty()) {
        // A missing key reads as "" here and below, so an expected "" cannot tell an empty value
        // from an absent one.
        return TLIBCFileGetKeyValue(s.path.c_str(), s.key.c_str(), buf, sizeof(buf), 0) > 0 ? buf : "";
    }
    return TLIBCFileGetSectionValue(s.path.c_str(), s.section.c_str(), s.key.c_str(), buf, sizeof(buf)) == 0 ? buf : "";
}

SettingSnapshot TakeSnapshot(const std::vector<MigratedSetting>& settings)
{
    SettingSnapshot snapshot;
    for (const MigratedSetting& s : settings) {
        // Entries with the same label share one map slot, the later overwriting the earlier.
        snapshot[SettingLabel(s)] = SettingValue(s);
    }
    return snapshot;
}

// The kept line, the added check, then the task runner's five lines; every other seeded line is
// expected gone.
std::string MigratedCrontab() { return kCronKept + kFeasible + TaskLines(); }

std::vector<std::string> MigratedTasks()
{
    // The SMART test from the smart task file is task 1, then each scheduled backup; the
    // unscheduled net backup gets no task, matching its expected schedule_id -1.
    return {
        "1 Test on disk 1 /usr/tenv/bin/tenv_smart_test --type=quick --disk=sel sda",
        "2 daily /usr/tenv/bin/tenvlocalbkp -a \"daily\"",
        "3 net1 /usr/tenv/bin/tenvnetbkp -a \"net1\"",
        "4 s3job /usr/tenv/bin/tenvnetbkps3 --s3add \"s3job\"",
        "5 lunjob /usr/tenv/bin/tenvlunbkp --eq \"lunjob\"",
    };
}

std::vector<std::string> StoredTasks()
{
    std::vector<std::string> out;
    // Probes ids 1 to 19 and lists those that load, so gaps are skipped and ids of 20 and up are
    // never seen.
    for (long id = 1; id < 20; ++id) {
        qvx::SchedTask t(TENVSchedTaskAlloc());
        // An allocation that yields nothing skips the id, just like a failed load.
        if (t && TENVSchedTaskLoad(id, t.get()) == 0) {
            char name[4096] = "", cmd[16384] = "";
            TENVSchedTaskGetName(name, sizeof(name), t.get());
            TENVSchedTaskGetCmd(cmd, sizeof(cmd), t.get());
            // The same "ID NAME COMMAND" form as MigratedTasks, so the two lists compare directly.
            out.push_back(std::to_string(id) + " " + name + " " + cmd);
        }
    }
    return out;
}

std::string DecryptStored(const std::string& enciphered)
{
    char plain[4096] = "";
    // A failure yields a marker instead of an empty string, so it does not pass for an empty
    // password.
    return TLIBCryptSzDecrypt(enciphered.c_str(), plain, sizeof(plain)) != nullptr ? plain : "<undecryptable>";
}

}  // namespace qvxtest
