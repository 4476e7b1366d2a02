// The migration steps for obsolete files, the certificate, the web server's
// site files, package scripts, SNMP, mail files, stored passwords and the
// boot settings. A build-gated step runs at the end of an update and again at
// the first boot, so every case also runs its step a second time and expects
// the files the first run left.
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "appliance.h"
#include "beside_writer.h"
#include "full_fs.h"
#include "kdouble.h"
#include "lock_holder.h"
#include "core/conf.h"
#include "core/encoding.h"
#include "core/info.h"
#include "qvx/file_lock.h"
#include "qvx/config_tables.h"
#include "qvx/raii.h"
#include "services/time.h"
#include "updater/config.h"

namespace {

using qvxtest::ApplianceTest;
using StepsTest = ApplianceTest;

using Files = std::vector<std::pair<std::string, std::string>>;  // path, content

const std::string kInfo = "/etc/tenvinfo.conf";
const std::string kSms = "/usr/tenv/etc/tenvsms.conf";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The contents of the paths ("<none>" when missing, "<dir>" for a folder).
std::vector<std::string> Contents(const std::vector<std::string>& paths)
{
    std::vector<std::string> out;
    for (const std::string& p : paths) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0) {
            out.push_back("<none>");
        } else if (S_ISDIR(st.st_mode)) {
            out.push_back("<dir>");
        } else {
            out.push_back(ApplianceTest::ReadFile(p));
        }
    }
    return out;
}

// Runs step twice: the same result both times, and the second run leaves the
// watched paths as the first left them.
void RunTwice(int (*step)(void), int result, const std::vector<std::string>& watched, const std::string& what)
{
    EXPECT_EQ(step(), result) << what;
    std::vector<std::string> first = Contents(watched);
    EXPECT_EQ(step(), result) << what << " (second run)";
    EXPECT_EQ(Contents(watched), first) << what << ": the second run changed a file";
}

std::string Value(const std::string& file, const std::string& key)
{
    char buf[4096] = "";
    return TLIBCFileGetKeyValue(file.c_str(), key.c_str(), buf, sizeof(buf), 0) > 0 ? buf : "";
}

std::string SmsValue(const std::string& key)
{
    char buf[4096] = "";
    return TLIBCFileGetSectionValue(kSms.c_str(), "tenvsms", key.c_str(), buf, sizeof(buf)) == 0 ? buf : "";
}

std::string Decrypt(const std::string& enciphered)
{
    char plain[4096] = "";
    return TLIBCryptSzDecrypt(enciphered.c_str(), plain, sizeof(plain)) != nullptr ? plain : "<undecryptable>";
}

std::vector<unsigned char> Scrambled(const std::string& text)
{
    std::vector<unsigned char> out(text.size() + 1);
    int cap = static_cast<int>(out.size());
    EXPECT_EQ(TENVBufCrypt(text.data(), static_cast<int>(text.size()), out.data(), &cap), 0);
    out.resize(text.size());
    return out;
}

// The first of a fixed series of printable 12-character passwords whose
// scrambled bytes satisfy want.
std::string FindPassword(const std::function<bool(const std::vector<unsigned char>&)>& want)
{
    uint32_t state = 2178;
    for (int i = 0; i < 20000; ++i) {
        std::string candidate;
        for (int k = 0; k < 12; ++k) {
            state = state * 1103515245u + 12345u;
            candidate += static_cast<char>('!' + (state >> 16) % 94);
        }
        if (candidate.find_first_of("\"\\") == std::string::npos && want(Scrambled(candidate))) {
            return candidate;
        }
    }
    ADD_FAILURE() << "no such password found";
    return "";
}

// The scrambled form an older system stored: Base64 of the scrambled bytes,
// with or without the 0 byte after them.
std::string OldForm(const std::string& text, bool terminator)
{
    std::vector<unsigned char> bytes = Scrambled(text);
    if (terminator) {
        bytes.push_back(0);
    }
    std::vector<char> encoded((bytes.size() + 2) / 3 * 4 + 1);
    EXPECT_EQ(TENVEncodingBase64Encode(bytes.data(), bytes.size(), encoded.data(), encoded.size(), 0), 1);
    return encoded.data();
}

TEST_F(StepsTest, ObsoleteFilesAreDeleted)
{
    struct {
        int (*step)(void);
        const char* path;
        const char* kind;  // "file", "none", "dir"
        int result;
        const char* logged;
    } cases[] = {
        {UpdateUnlinkManUtil, "/usr/tenv/etc/manutil.conf", "file", 0, "UpdateUnlinkManUtil, err: 0"},
        {UpdateUnlinkManUtil, "/usr/tenv/etc/manutil.conf", "none", 0, "UpdateUnlinkManUtil, err: 0"},
        {UpdateUnlinkManUtil, "/usr/tenv/etc/manutil.conf", "dir", -1,
         "Failed to update [/usr/tenv/etc/manutil.conf], errno="},
        {UpdateUnlinkOldPHPConf, "/usr/tenv/etc/php.ini", "file", 0, "UpdateUnlinkOldPHPConf, err: 0"},
        {UpdateUnlinkOldPHPConf, "/usr/tenv/etc/php.ini", "none", 0, "UpdateUnlinkOldPHPConf, err: 0"},
        {UpdateUnlinkOldPHPConf, "/usr/tenv/etc/php.ini", "dir", -1, "Failed to remove /usr/tenv/etc/php.ini, errno=("},
    };
    for (const auto& c : cases) {
        ResetAppliance();
        std::string kind = c.kind;
        if (kind == "file") {
            WriteFile(c.path, "old\n");
        } else if (kind == "dir") {
            WriteFile(std::string(c.path) + "/inside", "x");
        }
        RunTwice(c.step, c.result, {c.path}, std::string(c.path) + " " + kind);
        EXPECT_EQ(PathExists(c.path), kind == "dir") << c.path << " " << kind;
        EXPECT_TRUE(Has(SyslogText(), c.logged)) << SyslogText();
    }
}

TEST_F(StepsTest, ServerCertificateMovesToItsFolder)
{
    const std::string old = "/usr/tenv/apache/conf/server-ca.crt";
    const std::string dir = "/usr/tenv/etc/ssl/ssl.intercrt";
    const std::string moved = dir + "/server-ca.crt";
    struct {
        const char* name;
        bool present;
        bool fileAtFolder;
        int result;
    } cases[] = {
        {"present", true, false, 0},
        {"missing", false, false, 0},
        {"a file where the folder belongs", true, true, -1},
    };
    for (const auto& c : cases) {
        ResetAppliance();
        if (c.present) {
            WriteFile(old, "CERT\n");
        }
        if (c.fileAtFolder) {
            WriteFile(dir, "not a folder");
        }
        RunTwice(UpdateServerCaCert, c.result, {old, dir, moved}, c.name);
        if (c.result == 0) {
            EXPECT_FALSE(PathExists(old)) << c.name;
            EXPECT_EQ(ReadFile(moved), c.present ? "CERT\n" : "") << c.name;
            EXPECT_EQ(PathExists(dir), c.present) << c.name;
        } else {
            EXPECT_EQ(ReadFile(old), "CERT\n") << "the original must stay";
            EXPECT_EQ(ReadFile(dir), "not a folder");
            EXPECT_TRUE(Has(SyslogText(), "/bin/mkdir -p /usr/tenv/etc/ssl/ssl.intercrt failed.(errno:"))
                << SyslogText();
        }
    }
}

TEST_F(StepsTest, AlternativePortSitesInheritRewriteRulesOnce)
{
    const std::string avail = "/usr/tenv/etc/sites-available/";
    const std::string enabled = "/usr/tenv/etc/sites-enabled/";
    const std::string site = "<VirtualHost *:8080>\nRewriteEngine on\nRewriteRule ^/x /y\n</VirtualHost>\n";
    const std::string inherited =
        "<VirtualHost *:8080>\nRewriteEngine on\nRewriteOptions Inherit\nRewriteRule ^/x /y\n</VirtualHost>\n";
    const std::string converted = "RewriteEngine on\n\t RewriteOptions Inherit  \nRewriteEngine on\n";
    struct {
        std::string path;
        std::string before;
        std::string after;
    } files[] = {
        {avail + "a.alt_port.conf", site, inherited},
        {enabled + "sub/b.alt_port", site, inherited},
        // An outside name reaches busybox as one argument, never a shell.
        {avail + "it's $(:>pwned).alt_port", site, inherited},
        {avail + "twice.alt_port", "RewriteEngine on\nRewriteEngine on\n",
         "RewriteEngine on\nRewriteOptions Inherit\nRewriteEngine on\nRewriteOptions Inherit\n"},
        {avail + "plain.conf", site, site},
        // Written on another system: the line inherits once, its CR kept.
        {avail + "crlf.alt_port", "RewriteEngine on\r\n", "RewriteEngine on\nRewriteOptions Inherit\r\n"},
        {enabled + "done.alt_port", converted, converted},
        {"/usr/tenv/etc/outside.conf", site, site},
    };
    std::vector<std::string> watched;
    for (const auto& f : files) {
        WriteFile(f.path, f.before);
        watched.push_back(f.path);
    }
    // A link is not followed: its target stays as it is.
    ASSERT_EQ(symlink("../outside.conf", (enabled + "link.alt_port").c_str()), 0);
    watched.push_back(enabled + "link.alt_port");

    RunTwice(UpdateApacheAltPortConf, 0, watched, "site files");
    for (const auto& f : files) {
        EXPECT_EQ(ReadFile(f.path), f.after) << f.path;
    }
    EXPECT_FALSE(PathExists("pwned"));
    EXPECT_FALSE(PathExists("/pwned"));
    EXPECT_FALSE(Has(SyslogText(), "Fail to UpdateApacheAltPortConf")) << SyslogText();

    // Neither folder: nothing to do.
    ResetAppliance();
    EXPECT_EQ(UpdateApacheAltPortConf(), 0);
    EXPECT_FALSE(Has(SyslogText(), "Fail to UpdateApacheAltPortConf"));
}

TEST_F(StepsTest, PackageScriptsLeaveTheOldScriptFolder)
{
    const std::string rc = "/usr/local/etc/rc.d/";
    WriteFile(rc + "pkgA.sh", "#!/bin/sh\n", 0755);
    WriteFile(rc + "pkgB.sh", "#!/bin/sh\n", 0755);
    WriteFile(rc + "notes.txt", "x");
    WriteFile("/var/packages/pkgA/INFO", "package=pkgA\n");
    WriteFile("/var/packages/pkgB.sh/INFO", "a folder named after the whole file name\n");
    RunTwice(UpdateRemovePackageRcScripts, 0, {rc + "pkgA.sh", rc + "pkgB.sh", rc + "notes.txt"}, "scripts");
    EXPECT_FALSE(PathExists(rc + "pkgA.sh")) << "its package is installed";
    EXPECT_TRUE(PathExists(rc + "pkgB.sh")) << "no package pkgB";
    EXPECT_TRUE(PathExists(rc + "notes.txt"));

    // No script at all, and no folder at all, are nothing to do.
    ResetAppliance();
    WriteFile(rc + "notes.txt", "x");
    EXPECT_EQ(UpdateRemovePackageRcScripts(), 0);
    ResetAppliance();
    EXPECT_EQ(UpdateRemovePackageRcScripts(), 0);
}

TEST_F(StepsTest, SnmpConfigurationHoldsOneLocalCommunityLine)
{
    const std::string conf = "/usr/tenv/etc/snmpd.conf";
    const std::string line = "rocommunity qorm localhost\n";
    const std::string missing = "<none>";
    struct {
        const char* runsnmpd;  // nullptr: no such key
        std::string before;
        std::string after;
    } cases[] = {
        {"yes", "syslocation rack\n", "syslocation rack\n\n" + line},
        {"yes", "syslocation rack\n" + line, "syslocation rack\n" + line},
        {"yes", missing, "\n" + line},
        {"no", "syslocation rack\n", line},
        // CR LF line ends: the line is there all the same.
        {"yes", "syslocation rack\r\nrocommunity qorm localhost\r\n",
         "syslocation rack\r\nrocommunity qorm localhost\r\n"},
        {nullptr, missing, line},
        // A last line an append cut short leaves (a start of the line, no
        // line end) is made the whole line, with nothing after it.
        {"yes", "syslocation rack\n\nrocommunity q", "syslocation rack\n\n" + line},
        {"yes", "rocommunity qorm localhos", line},
        {"yes", "syslocation rack\r\nr", "syslocation rack\r\n" + line},
        // Any other last line without its line end is the user's.
        {"yes", "syslocation rack", "syslocation rack\n" + line},
        {"yes", "rocommunity qorm localhost2", "rocommunity qorm localhost2\n" + line},
    };
    for (const auto& c : cases) {
        ResetAppliance();
        if (c.runsnmpd != nullptr) {
            TLIBCFileSetKeyValue(kInfo.c_str(), "runsnmpd", c.runsnmpd, "%s=\"%s\"\n");
        }
        if (c.before != missing) {
            WriteFile(conf, c.before);
        }
        RunTwice(UpdateSnmpdConf, 0, {conf}, c.before);
        EXPECT_EQ(ReadFile(conf), c.after) << (c.runsnmpd ? c.runsnmpd : "-") << " " << c.before;
    }
    ResetAppliance();
    WriteFile(conf + "/inside", "x");
    EXPECT_EQ(UpdateSnmpdConf(), -1);
    EXPECT_TRUE(Has(SyslogText(), "fail to open [/usr/tenv/etc/snmpd.conf]! errno=")) << SyslogText();
    EXPECT_EQ(ReadFile(conf + "/inside"), "x");
}

// On a full volume the appended line stands whole or not at all: a start of
// it ("rocommunity q") would be a community open to every host.
TEST_F(StepsTest, SnmpLineOnAFullVolumeIsWholeOrAbsent)
{
    const std::string conf = "/usr/tenv/etc/snmpd.conf";
    TLIBCFileSetKeyValue(kInfo.c_str(), "runsnmpd", "yes", "%s=\"%s\"\n");
    // The line crosses into the page the filler holds.
    const std::string before = std::string(4082, '#') + "\n";
    qvxtest::OnFullFileSystem(conf, before);
    EXPECT_EQ(UpdateSnmpdConf(), -1);
    EXPECT_EQ(ReadFile(conf), before);
    ASSERT_EQ(unlink("/tmp/qvx-full/filler"), 0);
    EXPECT_EQ(UpdateSnmpdConf(), 0);
    EXPECT_EQ(ReadFile(conf), before + "\nrocommunity qorm localhost\n");
}

// The step runs again at every boot after the update: with SNMP off, the
// configuration the user wrote since the update (the community line there)
// stays.
TEST_F(StepsTest, SnmpConfigurationOfTheUserStaysAtTheNextBoots)
{
    const std::string conf = "/usr/tenv/etc/snmpd.conf";
    TLIBCFileSetKeyValue(kInfo.c_str(), "runsnmpd", "no", "%s=\"%s\"\n");
    WriteFile(conf, "syslocation rack\n");
    EXPECT_EQ(UpdateSnmpdConf(), 0);
    const std::string set = "rocommunity qorm localhost\nsyslocation hall 2\n";
    WriteFile(conf, set);
    EXPECT_EQ(UpdateSnmpdConf(), 0);
    EXPECT_EQ(ReadFile(conf), set);
}

TEST_F(StepsTest, MailFilesAreCopiedAsideOnce)
{
    const std::string from = "/usr/tenv/letterhall/etc/";
    const std::string to = "/usr/tenv/etc/packages/PostKeep/OldConf/";
    WriteFile(from + "aliases", "postmaster: root\n");
    WriteFile(from + "main.cf", "myhostname = nas\n");
    WriteFile(from + "master.cf", "smtp inet n - n - - smtpd\n");
    WriteFile(to + "master.cf", "saved before\n");
    std::vector<std::string> copies = {to + "aliases", to + "main.cf", to + "master.cf", to + "dovecot.conf"};
    EXPECT_EQ(UpdateBackupMailConf(), 0);
    EXPECT_EQ(Contents(copies),
              (std::vector<std::string>{"postmaster: root\n", "myhostname = nas\n", "saved before\n", "<none>"}));
    EXPECT_TRUE(Has(SyslogText(), "backup dovecot.conf failed.")) << SyslogText();
    EXPECT_FALSE(Has(SyslogText(), "backup main.cf failed."));
    // The first boot sees the converted files: the saved ones stay.
    WriteFile(from + "main.cf", "converted\n");
    RunTwice(UpdateBackupMailConf, 0, copies, "mail");
    EXPECT_EQ(ReadFile(to + "main.cf"), "myhostname = nas\n");
}

TEST_F(StepsTest, ConfiguredFlagFollowsTheInstallerMark)
{
    struct {
        const char* mark;
        std::string configured;
    } cases[] = {{"/.WEBINST_OK", "yes"}, {"/.GRINST_OK", "yes"}, {nullptr, "no"}};
    for (const auto& c : cases) {
        ResetAppliance();
        TLIBCFileSetKeyValue(kInfo.c_str(), "configured", "yes", "%s=\"%s\"\n");
        if (c.mark != nullptr) {
            WriteFile(c.mark, "");
        }
        RunTwice(MigrateSetConfigureToNo, 0, {kInfo}, c.mark ? c.mark : "no mark");
        EXPECT_EQ(Value(kInfo, "configured"), c.configured) << (c.mark ? c.mark : "no mark");
        EXPECT_EQ(
            Has(SyslogText(), "[MigrateSetConfigureToNo] Success to set 'configured' of /etc/tenvinfo.conf to no"),
            c.mark == nullptr);
    }
    EXPECT_EQ(MigrateNop(), 0);
}

TEST_F(StepsTest, DeepSleepKeysFollowTheModelDefaults)
{
    for (bool supported : {true, false}) {
        ResetAppliance();
        if (supported) {
            TLIBCFileSetKeyValue("/etc.defaults/tenvinfo.conf", "sata_deep_sleep_en", "yes", "%s=\"%s\"\n");
        }
        TLIBCFileSetKeyValue(kInfo.c_str(), "sata_deep_sleep_en", "yes", "%s=\"%s\"\n");
        TLIBCFileSetKeyValue(kInfo.c_str(), "satadeepsleeptimer", "30", "%s=\"%s\"\n");
        RunTwice(MigrateCheckSataDeepSleep, 0, {kInfo}, supported ? "supported" : "unsupported");
        EXPECT_EQ(Value(kInfo, "sata_deep_sleep_en"), supported ? "yes" : "");
        EXPECT_EQ(Value(kInfo, "satadeepsleeptimer"), supported ? "30" : "");
        EXPECT_EQ(Value(kInfo, "unique"), "tenv_88f6282_nas412") << "other keys stay";
    }
    EXPECT_FALSE(Has(SyslogText(), "Failed to TLIBCF"));
}

// The passwords each case is tried with: a plain one, one whose scrambled
// form holds a 0 byte in the middle, and one whose last scrambled byte is 0
// (its current form could pass for an old one without the marker).
std::vector<std::string> Passwords()
{
    return {
        "secret",
        FindPassword(
            [](const std::vector<unsigned char>& s) { return std::find(s.begin(), s.end() - 1, 0) != s.end() - 1; }),
        FindPassword([](const std::vector<unsigned char>& s) { return s.back() == 0; }),
    };
}

TEST_F(StepsTest, EventPasswordGoesThroughBothFormsInOneRun)
{
    for (const std::string& password : Passwords()) {
        ResetAppliance();
        TLIBCFileSetKeyValue(kInfo.c_str(), "eventpass", password.c_str(), "%s=\"%s\"\n");
        // An update from build 2178 or earlier runs both steps in table order.
        ASSERT_EQ(UpdateEventPassToCrypted(), 0);
        EXPECT_EQ(Value(kInfo, "eventpass"), "");
        EXPECT_EQ(Value(kInfo, "eventpasscrypted"), OldForm(password, true)) << password;
        ASSERT_EQ(UpdateEventPassCrypted(), 0);
        EXPECT_EQ(Decrypt(Value(kInfo, "eventpasscrypted")), password);
        EXPECT_EQ(Value(kInfo, "eventpasscrypted_form"), "2");
        std::string after = ReadFile(kInfo);
        EXPECT_TRUE(Has(after, "eventpasscrypted=\"")) << after;
        // The first boot runs both again.
        EXPECT_EQ(UpdateEventPassToCrypted(), 0);
        EXPECT_EQ(UpdateEventPassCrypted(), 0);
        EXPECT_EQ(ReadFile(kInfo), after) << password;
        // The plain password left beside the converted one (its removal
        // failed at the update): the first boot converts it whole again.
        TLIBCFileSetKeyValue(kInfo.c_str(), "eventpass", password.c_str(), "%s=\"%s\"\n");
        EXPECT_EQ(UpdateEventPassToCrypted(), 0);
        EXPECT_EQ(UpdateEventPassCrypted(), 0);
        EXPECT_EQ(Value(kInfo, "eventpass"), "");
        EXPECT_EQ(Decrypt(Value(kInfo, "eventpasscrypted")), password);
    }
}

TEST_F(StepsTest, StoredScrambledPasswordsAreEnciphered)
{
    struct Case {
        std::string password;
        bool terminator;  // the old form ends with the scrambled 0 byte
    };
    std::vector<Case> cases;
    for (const std::string& p : Passwords()) {
        cases.push_back({p, true});
    }
    // An older writer dropped the 0 byte when it began a group of three.
    cases.push_back({"abc", false});
    for (const Case& c : cases) {
        for (int (*step)(void) : {UpdateSmsPasswd, UpdateEventPassCrypted}) {
            ResetAppliance();
            std::string old = OldForm(c.password, c.terminator);
            bool sms = step == UpdateSmsPasswd;
            if (sms) {
                WriteFile(kSms, "[tenvsms]\nuser=\"admin\"\npasswd=\"" + old + "\"\n");
            } else {
                TLIBCFileSetKeyValue(kInfo.c_str(), "eventpasscrypted", old.c_str(), "%s=\"%s\"\n");
            }
            RunTwice(step, 0, {sms ? kSms : kInfo}, c.password);
            std::string value = sms ? SmsValue("passwd") : Value(kInfo, "eventpasscrypted");
            EXPECT_EQ(Decrypt(value), c.password) << (sms ? "sms " : "event ") << c.password;
            EXPECT_EQ(sms ? SmsValue("passwd_form") : Value(kInfo, "eventpasscrypted_form"), "2");
            if (sms) {
                EXPECT_EQ(SmsValue("user"), "admin");
            }
        }
    }
}

// A step killed part-way (a power cut at boot) runs again from its start at
// the next boot and ends as one that was never killed: the stored password
// is converted once, the mail files are saved whole.
TEST_F(StepsTest, StepsKilledPartWayEndAsIfNeverKilled)
{
    const std::string mail = "/usr/tenv/etc/packages/PostKeep/OldConf/main.cf";
    // Its current form, converted again, would lose its last byte.
    const std::string password = Passwords()[2];
    const struct {
        const char* name;
        int (*step)(void);
        std::string rule;
        bool boot = false;  // run as a boot, which marks the SMS store after its value
    } cases[] = {
        {"sms password, its value written", UpdateSmsPasswd, "kill call=open path=" + kSms + ".~* at=1"},
        {"sms password, its mark written", UpdateSmsPasswd, "kill call=open path=" + kSms + ".~* at=2"},
        {"sms password at a boot, its value written", UpdateSmsPasswd, "kill call=open path=" + kSms + ".~* at=1",
         true},
        {"sms password at a boot, its store's mark written", UpdateSmsPasswd,
         "kill call=open path=" + kInfo + ".~* at=1", true},
        {"event password, its value written", UpdateEventPassCrypted, "kill call=open path=" + kInfo + ".~* at=1"},
        {"event password, its mark written", UpdateEventPassCrypted, "kill call=open path=" + kInfo + ".~* at=2"},
        {"mail files, a copy under way", UpdateBackupMailConf, "kill call=open path=" + mail + "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qvx::updater::ConfigRunAs run(c.boot ? UPDT_EVENT_BEFORE_SERVICE_START : UPDT_EVENT_ALL);
        ResetAppliance();
        WriteFile(kSms, "[tenvsms]\nuser=\"admin\"\npasswd=\"" + OldForm(password, true) + "\"\n");
        TLIBCFileSetKeyValue(kInfo.c_str(), "eventpasscrypted", OldForm(password, true).c_str(), "%s=\"%s\"\n");
        WriteFile("/usr/tenv/letterhall/etc/main.cf", "myhostname = nas\n");
        qvxtest::KDouble::SetRules({c.rule});
        // Killed, or (a mark written with its value, a copy's own program
        // killed) run to its end.
        InChild(c.step);
        qvxtest::KDouble::SetRules({});
        c.step();
        if (c.step == UpdateSmsPasswd) {
            EXPECT_EQ(Decrypt(SmsValue("passwd")), password);
            EXPECT_EQ(SmsValue("user"), "admin");
            EXPECT_EQ(Value(kInfo, "tenvsms_passwd_form"), c.boot ? "2" : "");
        } else if (c.step == UpdateEventPassCrypted) {
            EXPECT_EQ(Decrypt(Value(kInfo, "eventpasscrypted")), password);
        } else {
            EXPECT_EQ(ReadFile(mail), "myhostname = nas\n");
            EXPECT_FALSE(PathExists(mail + ".part"));
        }
    }
}

TEST_F(StepsTest, StoredPasswordsNothingToDoOrUnreadable)
{
    // Nothing stored: an update run writes nothing; a boot run marks the
    // stores current in the settings file (and makes no SMS file).
    for (uint32_t event : {uint32_t(UPDT_EVENT_ALL), uint32_t(UPDT_EVENT_BEFORE_SERVICE_START)}) {
        SCOPED_TRACE(event);
        ResetAppliance();
        const qvx::updater::ConfigRunAs run(event);
        std::string info = ReadFile(kInfo);
        EXPECT_EQ(UpdateSmsPasswd(), 0);
        EXPECT_FALSE(PathExists(kSms));
        EXPECT_EQ(UpdateEventPassToCrypted(), 0);
        EXPECT_EQ(UpdateEventPassCrypted(), 0);
        if (event == UPDT_EVENT_ALL) {
            EXPECT_EQ(ReadFile(kInfo), info);
        } else {
            EXPECT_EQ(Value(kInfo, "eventpasscrypted_form"), "2");
            EXPECT_EQ(Value(kInfo, "tenvsms_passwd_form"), "2");
        }
    }

    // Not Base64, in an unmarked store: the step fails and the value stays,
    // unmarked.
    for (uint32_t event : {uint32_t(UPDT_EVENT_ALL), uint32_t(UPDT_EVENT_BEFORE_SERVICE_START)}) {
        SCOPED_TRACE(event);
        ResetAppliance();
        const qvx::updater::ConfigRunAs run(event);
        WriteFile(kSms, "[tenvsms]\npasswd=\"no base64!\"\n");
        EXPECT_EQ(UpdateSmsPasswd(), -1);
        EXPECT_EQ(SmsValue("passwd"), "no base64!");
        EXPECT_EQ(SmsValue("passwd_form"), "");
        EXPECT_EQ(Value(kInfo, "tenvsms_passwd_form"), "");
        EXPECT_TRUE(Has(SyslogText(), "TENVEncodingBase64Decode failed"));
    }

    // A store that cannot be read fails its step, also at a boot, and gets
    // no mark: an SMS settings file that is a folder, a settings file that
    // is a FIFO.
    ResetAppliance();
    const qvx::updater::ConfigRunAs boot(UPDT_EVENT_BEFORE_SERVICE_START);
    ASSERT_EQ(mkdir(kSms.c_str(), 0755), 0);
    EXPECT_EQ(UpdateSmsPasswd(), -1);
    EXPECT_EQ(Value(kInfo, "tenvsms_passwd_form"), "");
    ASSERT_EQ(unlink(kInfo.c_str()), 0);
    ASSERT_EQ(mkfifo(kInfo.c_str(), 0644), 0);
    EXPECT_EQ(UpdateEventPassToCrypted(), -1);
    EXPECT_EQ(UpdateEventPassCrypted(), -1);
}

void SetEventKey(const std::string& key, const std::string& value)
{
    ASSERT_EQ(TLIBCFileSetKeyValue(kInfo.c_str(), key.c_str(), value.c_str(), "%s=\"%s\"\n"), 1);
}

// The quoted value of the first line "<key>=..." of a file, whatever its
// length ("" when there is none).
std::string LongValue(const std::string& file, const std::string& key)
{
    const std::string text = "\n" + ApplianceTest::ReadFile(file);
    const size_t at = text.find("\n" + key + "=\"");
    if (at == std::string::npos) {
        return "";
    }
    const size_t from = at + key.size() + 3;
    return text.substr(from, text.find('"', from) - from);
}

// The current form as the management software stores a password.
std::string CurrentForm(const std::string& password)
{
    std::vector<char> out((password.size() + 2) / 3 * 4 + 1);
    EXPECT_NE(TLIBCryptSzEncrypt(password.c_str(), out.data(), out.size()), nullptr);
    return out.data();
}

// A stored value decrypted whatever its length.
std::string DecryptLong(const std::string& enciphered)
{
    std::vector<char> plain(enciphered.size() + 4);
    return TLIBCryptSzDecrypt(enciphered.c_str(), plain.data(), plain.size()) != nullptr ? plain.data()
                                                                                         : "<undecryptable>";
}

// The stored passwords' runs: the update run (event "all"), then the boots,
// each running the three steps in table order. The mark of a store says the
// store is in the current form: a boot writes it once nothing is left to
// convert, and a value the management software stores later is never
// converted again (one whose last scrambled byte is 0 would lose a
// character). The update run marks only what it converts: the old system's
// software may still store the old form before the reboot.
TEST_F(StepsTest, StoredPasswordFormIsMarkedOnceTheStoreHoldsNothingToConvert)
{
    const auto run = [](uint32_t event) {
        const qvx::updater::ConfigRunAs as(event);
        EXPECT_EQ(UpdateEventPassToCrypted(), 0);
        EXPECT_EQ(UpdateEventPassCrypted(), 0);
        EXPECT_EQ(UpdateSmsPasswd(), 0);
    };
    const auto update = [&] { run(UPDT_EVENT_ALL); };
    const auto boot = [&] { run(UPDT_EVENT_BEFORE_SERVICE_START); };
    // The management software: the event key set in the settings, the SMS
    // settings written afresh (no "passwd_form").
    const auto storeCurrent = [](const std::string& password) {
        SetEventKey("eventpasscrypted", CurrentForm(password));
        WriteFile(kSms, "[tenvsms]\nuser=\"admin\"\npasswd=\"" + CurrentForm(password) + "\"\n");
    };
    const auto storeOld = [](const std::string& password, bool plain) {
        SetEventKey(plain ? "eventpass" : "eventpasscrypted", plain ? password : OldForm(password, true));
        WriteFile(kSms, "[tenvsms]\nuser=\"admin\"\npasswd=\"" + OldForm(password, true) + "\"\n");
    };
    const struct {
        const char* what;
        std::function<void(const std::string&)> runs;
    } rows[] = {
        {"none at the update, a boot, then stored current, two boots",
         [&](const std::string& p) {
             update();
             boot();
             storeCurrent(p);
             boot();
             boot();
         }},
        {"none at the update, then the old form stored before the first boot",
         [&](const std::string& p) {
             update();
             storeOld(p, false);
             boot();
             boot();
         }},
        {"none at the update, then a plain event password stored before the first boot",
         [&](const std::string& p) {
             update();
             storeOld(p, true);
             boot();
             boot();
         }},
        {"the old form before the update, stored current after the first boot",
         [&](const std::string& p) {
             storeOld(p, false);
             update();
             boot();
             storeCurrent(p);
             boot();
             boot();
         }},
    };
    for (const auto& row : rows) {
        for (const std::string password : {"secret", "Passw0rdy"}) {
            SCOPED_TRACE(std::string(row.what) + ": " + password);
            ResetAppliance();
            row.runs(password);
            EXPECT_EQ(Value(kInfo, "eventpass"), "");
            EXPECT_EQ(DecryptLong(Value(kInfo, "eventpasscrypted")), password);
            EXPECT_EQ(DecryptLong(SmsValue("passwd")), password);
            EXPECT_EQ(SmsValue("user"), "admin");
            EXPECT_EQ(Value(kInfo, "eventpasscrypted_form"), "2");
            EXPECT_EQ(Value(kInfo, "tenvsms_passwd_form"), "2");
        }
    }
}

// A stored password is read whole whatever its length: converted at the
// update and left alone at the boot, never cut, never left in an older form
// beside a step that reports success.
TEST_F(StepsTest, StoredPasswordsOfAnyLengthAreReadWhole)
{
    for (size_t length : {3068u, 3069u, 4094u, 4095u}) {
        SCOPED_TRACE(length);
        ResetAppliance();
        std::string password;
        for (size_t i = 0; i < length; ++i) {
            password += char('a' + i % 26);
        }
        SetEventKey("eventpass", password);
        WriteFile(kSms, "[tenvsms]\npasswd=\"" + OldForm(password, true) + "\"\n");
        for (uint32_t event : {uint32_t(UPDT_EVENT_ALL), uint32_t(UPDT_EVENT_BEFORE_SERVICE_START)}) {
            const qvx::updater::ConfigRunAs as(event);
            EXPECT_EQ(UpdateEventPassToCrypted(), 0);
            EXPECT_EQ(UpdateEventPassCrypted(), 0);
            EXPECT_EQ(UpdateSmsPasswd(), 0);
        }
        EXPECT_EQ(Value(kInfo, "eventpass"), "");
        EXPECT_EQ(DecryptLong(LongValue(kInfo, "eventpasscrypted")), password);
        EXPECT_EQ(DecryptLong(LongValue(kSms, "passwd")), password);
    }
}

// ---- Steps of NTP keys, network defaults, DDNS, Samba, crontab, backups ----

const std::string kDefaults = "/etc.defaults/tenvinfo.conf";

void SetKey(const std::string& file, const std::string& key, const std::string& value)
{
    ASSERT_EQ(TLIBCFileSetKeyValue(file.c_str(), key.c_str(), value.c_str(), "%s=\"%s\"\n"), 1);
}

void ChangeOwner(const std::string& path, uid_t uid, gid_t gid, mode_t mode)
{
    ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

void ExpectOwner(const std::string& path, uid_t uid, gid_t gid, mode_t mode)
{
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_uid, uid) << path;
    EXPECT_EQ(st.st_gid, gid) << path;
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
}

// Names in the folder of path that begin with its own name and a '.': what a
// rewrite would leave behind.
std::vector<std::string> Leftovers(const std::string& path)
{
    std::string dir = path.substr(0, path.rfind('/'));
    std::string prefix = path.substr(path.rfind('/') + 1) + ".";
    std::vector<std::string> out;
    qvx::Dir d(opendir(dir.c_str()));
    for (dirent* e = d ? readdir(d.get()) : nullptr; e != nullptr; e = readdir(d.get())) {
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) {
            out.emplace_back(e->d_name);
        }
    }
    return out;
}

TEST_F(StepsTest, NtpSwitchesReachTheirNewKeysInOneRun)
{
    struct {
        const char* name;
        Files keys;  // before
        std::string client;
    } cases[] = {
        {"run_ntpdate from build 2500", {{"run_ntpdate", "yes"}}, "yes"},
        {"run_ntpd only", {{"run_ntpd", "no"}}, "no"},
        {"neither", {}, ""},
    };
    for (const auto& c : cases) {
        ResetAppliance();
        for (const auto& [key, value] : c.keys) {
            SetKey(kInfo, key, value);
        }
        // Rows 12 and 16 in table order, as an update from build 2500 runs
        // them; the first boot runs both again.
        for (int run = 0; run < 2; ++run) {
            std::string before = ReadFile(kInfo);
            EXPECT_EQ(UpdateNtpToNtpd(), 0) << c.name;
            EXPECT_EQ(UpdateNtpdToNtpClient(), 0) << c.name;
            if (run == 1) {
                EXPECT_EQ(ReadFile(kInfo), before) << c.name << ": the second run changed the file";
            }
        }
        EXPECT_EQ(Value(kInfo, "run_ntpdate"), "") << c.name;
        EXPECT_EQ(Value(kInfo, "run_ntpd"), "") << c.name;
        EXPECT_EQ(Value(kInfo, "run_ntp_client"), c.client) << c.name;
        EXPECT_EQ(Value(kInfo, "run_ntp_server"), "no") << c.name;
        EXPECT_EQ(Value(kInfo, "unique"), "tenv_88f6282_nas412") << c.name;
    }
    std::string log = SyslogText();
    EXPECT_TRUE(Has(log, "Failed to get run_ntpdate in /etc/tenvinfo.conf.[0x2000 ")) << log;
    EXPECT_TRUE(Has(log, "Failed to get run_ntpd in /etc/tenvinfo.conf. [0x2000 ")) << log;
    EXPECT_FALSE(Has(log, "Failed to add")) << log;
}

// The steps run again at every boot after the update. What the user sets on
// the new keys afterwards stays at the next boots: the server switch, and
// the client switch also where a boot cut the move short after its first
// write.
TEST_F(StepsTest, NtpSwitchesTheUserSetsAfterTheUpdateStayAtTheNextBoots)
{
    const struct {
        const char* name;
        std::string rule;
    } cases[] = {
        {"the move done", ""},
        {"the move killed after its first write", "kill call=open path=" + kInfo + ".~* at=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        SetKey(kInfo, "run_ntpd", "yes");
        qvxtest::KDouble::SetRules({c.rule});
        InChild(UpdateNtpdToNtpClient);
        qvxtest::KDouble::SetRules({});
        EXPECT_EQ(TLIBCINFOSetKeyValue("run_ntp_client", "no"), 0);
        EXPECT_EQ(TLIBCINFOSetKeyValue("run_ntp_server", "yes"), 0);
        for (int boot = 0; boot < 2; ++boot) {
            EXPECT_EQ(UpdateNtpToNtpd(), 0);
            EXPECT_EQ(UpdateNtpdToNtpClient(), 0);
        }
        EXPECT_EQ(Value(kInfo, "run_ntp_client"), "no");
        EXPECT_EQ(Value(kInfo, "run_ntp_server"), "yes");
        EXPECT_EQ(Value(kInfo, "run_ntpd"), "");
    }
}

TEST_F(StepsTest, LanPortCountComesFromTheModelDefaults)
{
    SetKey(kDefaults, "maxlanport", "2");
    SetKey(kInfo, "maxlanport", "4");
    RunTwice(MigrateCheckInfoMaxLanPort, 0, {kInfo}, "defaults 2");
    EXPECT_EQ(Value(kInfo, "maxlanport"), "2");
    EXPECT_TRUE(Has(SyslogText(), "[MigrateCheckInfoMaxLanPort] Success !"));

    ResetAppliance();
    ASSERT_EQ(TLIBCFileRemoveKey(kDefaults.c_str(), "maxlanport"), 1);
    SetKey(kInfo, "maxlanport", "4");
    EXPECT_EQ(MigrateCheckInfoMaxLanPort(), -1);
    EXPECT_EQ(Value(kInfo, "maxlanport"), "4");
    std::string log = SyslogText();
    EXPECT_TRUE(Has(log,
                    "[MigrateCheckInfoMaxLanPort] failed to get maxlanport from /etc.defaults/tenvinfo.conf "
                    "errno=[0x2000 "))
        << log;
    EXPECT_TRUE(Has(log, "[MigrateCheckInfoMaxLanPort] Failed !")) << log;
}

// Runs step beside another writer of the settings file, the core's settings
// setter of key (see BesideAnotherWriter).
int BesideAnotherWriter(int (*step)(void), const std::string& key, const std::string& value)
{
    return qvxtest::BesideAnotherWriter(
        kInfo, "/tmp/lock/lock_tenvinfo", [&] { return TLIBCINFOSetKeyValue(key.c_str(), value.c_str()) == 0 ? 0 : 1; },
        step);
}

// Each step that writes the settings file, run while another writer of the
// file (the management software setting a key) is in the middle of its
// rewrite: no write is lost, neither the other writer's nor the step's. A
// step that moves a key keeps the value the other writer gave it.
TEST_F(StepsTest, SettingsStepsBesideAnotherWriterLoseNoWrite)
{
    const std::string password = "secret";
    const std::string other = "written_beside";
    const struct {
        const char* name;
        int (*step)(void);
        Files defaults;  // keys set in the model's defaults ("<none>": removed)
        Files before;
        std::pair<std::string, std::string> beside;  // the other writer's key and value
        Files after;                                 // "" for a key that is gone
    } cases[] = {
        {"UpdateNtpToNtpd",
         UpdateNtpToNtpd,
         {},
         {{"run_ntpdate", "yes"}},
         {other, "1"},
         {{"run_ntpd", "yes"}, {"run_ntpdate", ""}, {other, "1"}}},
        {"UpdateNtpToNtpd, the switch it moves set beside it",
         UpdateNtpToNtpd,
         {},
         {{"run_ntpdate", "yes"}},
         {"run_ntpdate", "no"},
         {{"run_ntpd", "no"}, {"run_ntpdate", ""}}},
        {"UpdateNtpdToNtpClient",
         UpdateNtpdToNtpClient,
         {},
         {{"run_ntpd", "yes"}},
         {other, "1"},
         {{"run_ntp_client", "yes"}, {"run_ntp_server", "no"}, {"run_ntpd", ""}, {other, "1"}}},
        {"UpdateNtpdToNtpClient, the switch it moves set beside it",
         UpdateNtpdToNtpClient,
         {},
         {{"run_ntpd", "yes"}},
         {"run_ntpd", "no"},
         {{"run_ntp_client", "no"}, {"run_ntp_server", "no"}, {"run_ntpd", ""}}},
        {"MigrateCheckInfoMaxLanPort",
         MigrateCheckInfoMaxLanPort,
         {{"maxlanport", "2"}},
         {{"maxlanport", "4"}},
         {other, "1"},
         {{"maxlanport", "2"}, {other, "1"}}},
        {"MigrateCheckSataDeepSleep",
         MigrateCheckSataDeepSleep,
         {{"sata_deep_sleep_en", "<none>"}},
         {{"sata_deep_sleep_en", "yes"}, {"satadeepsleeptimer", "30"}},
         {other, "1"},
         {{"sata_deep_sleep_en", ""}, {"satadeepsleeptimer", ""}, {other, "1"}}},
        {"UpdateDomainDns",
         UpdateDomainDns,
         {},
         {{"domain_dns", "192.0.2.53"}},
         {other, "1"},
         {{"domain_dns", ""}, {"dns_mode", "static"}, {other, "1"}}},
        {"UpdateEventPassToCrypted",
         UpdateEventPassToCrypted,
         {},
         {{"eventpass", password}},
         {other, "1"},
         {{"eventpass", ""}, {"eventpasscrypted", OldForm(password, true)}, {other, "1"}}},
        {"UpdateEventPassCrypted",
         UpdateEventPassCrypted,
         {},
         {{"eventpasscrypted", OldForm(password, true)}},
         {other, "1"},
         {{"eventpasscrypted_form", "2"}, {other, "1"}}},
        {"MigrateSetConfigureToNo",
         MigrateSetConfigureToNo,
         {},
         {{"configured", "yes"}},
         {other, "1"},
         {{"configured", "no"}, {other, "1"}}},
        {"UpdateRecycleBinConf",
         UpdateRecycleBinConf,
         {},
         {{"cifs_recycle_bin_enabled", "no"}},
         {other, "1"},
         {{"cifs_recycle_bin_enabled", ""}, {other, "1"}}},
        {"UpdateTimeZone",
         UpdateTimeZone,
         {},
         {{"timezone", "Asia/Taipei"}},
         {other, "1"},
         {{"timezone", "Asia/Taipei"}, {other, "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        for (const auto& [key, value] : c.defaults) {
            if (value == "<none>") {
                TLIBCFileRemoveKey(kDefaults.c_str(), key.c_str());
            } else {
                SetKey(kDefaults, key, value);
            }
        }
        for (const auto& [key, value] : c.before) {
            SetKey(kInfo, key, value);
        }
        EXPECT_EQ(BesideAnotherWriter(c.step, c.beside.first, c.beside.second), 0);
        for (const auto& [key, value] : c.after) {
            EXPECT_EQ(Value(kInfo, key), value) << key;
        }
        if (c.step == UpdateEventPassCrypted) {
            EXPECT_EQ(Decrypt(Value(kInfo, "eventpasscrypted")), password);
        }
        EXPECT_EQ(Value(kInfo, "unique"), "tenv_88f6282_nas412");
    }
}

// A step run where this process holds the settings lock already (for the
// crontab) joins it rather than wait for itself, and leaves it held.
TEST_F(StepsTest, SettingsStepJoinsTheLockItsProcessHolds)
{
    SetKey(kInfo, "run_ntpdate", "yes");
    qvx::FileLockHold crontab(qvx::kCrontabLock, qvx::kCrontabLockSeconds);
    ASSERT_TRUE(crontab.ok());
    EXPECT_EQ(UpdateNtpToNtpd(), 0);
    EXPECT_EQ(Value(kInfo, "run_ntpd"), "yes");
    EXPECT_FALSE(qvxtest::FreeForOthers(TLIBC_LOCK_TENVINFO | LOCK_EX | LOCK_NB));
}

TEST_F(StepsTest, WifiFilesGoOnModelsWithoutWifi)
{
    const std::string scripts = "/etc/sysconfig/network-scripts/ifcfg-";
    const std::vector<std::string> removed = {
        scripts + "wlan0",
        scripts + "lbr0",
        scripts + "br0",
        "/usr/tenv/etc/pci-wireless.info",
        "/etc/dhcpd/dhcpd-lbr0-lbr0.info",
        "/etc/dhcpd/dhcpd-lbr0-lbr0.conf",
        "/etc/hostapd/hostapd-wlan0.info",
        "/etc/hostapd/hostapd-wlan0.conf",
    };
    const std::string eth0 = scripts + "eth0";
    const std::string eth0Before = "DEVICE=eth0\nBRIDGE=lbr0\nONBOOT=yes\n";
    for (const char* support : std::vector<const char*>{"yes", "YES", "no", nullptr}) {
        ResetAppliance();
        if (support != nullptr) {
            SetKey(kDefaults, "support_pci_wifi", support);
        }
        for (const std::string& f : removed) {
            WriteFile(f, "x\n");
        }
        WriteFile(eth0, eth0Before);
        WriteFile("/etc/dhcpd/dhcpd-eth0-eth0.conf", "other\n");
        std::vector<std::string> watched = removed;
        watched.push_back(eth0);
        RunTwice(MigrateCheckPciWifi, 0, watched, support != nullptr ? support : "absent");
        bool kept = support != nullptr && strcasecmp(support, "yes") == 0;
        for (const std::string& f : removed) {
            EXPECT_EQ(PathExists(f), kept) << f << " " << (support != nullptr ? support : "absent");
        }
        EXPECT_EQ(ReadFile(eth0), kept ? eth0Before : "DEVICE=eth0\nONBOOT=yes\n");
        EXPECT_TRUE(PathExists("/etc/dhcpd/dhcpd-eth0-eth0.conf"));
    }
    // Nothing there at all: still a success.
    ResetAppliance();
    EXPECT_EQ(MigrateCheckPciWifi(), 0);
}

TEST_F(StepsTest, MakersDdnsProviderGainsTheHeartbeat)
{
    const std::string conf = "/etc/ddns.conf";
    const std::string other = "[NoIP]\n\thostname=a.example\n\tusername=u\n";
    const std::string tenvarix =
        "[Tenvarix]\n\thostname=nas.tenvarix.example\n\tusername=owner\n\tpassword=c2VjcmV0\n\tip=192.0.2.7\n";
    struct {
        const char* name;
        std::string before;  // "<none>": no file
        bool logged;
    } cases[] = {
        {"old section", other + tenvarix, true},
        {"heartbeat off", tenvarix + "\tenable_heartbeat=no\n" + other, true},
        {"no such section", other, false},
        {"no file", "<none>", false},
    };
    for (const auto& c : cases) {
        ResetAppliance();
        if (c.before != "<none>") {
            WriteFile(conf, c.before);
        }
        RunTwice(UpdateDDNSConf, 0, {conf}, c.name);
        if (c.before == "<none>") {
            EXPECT_FALSE(PathExists(conf));
        } else if (!c.logged) {
            EXPECT_EQ(ReadFile(conf), c.before);
        } else {
            char buf[256] = "";
            for (const auto& [key, value] : Files{{"hostname", "nas.tenvarix.example"},
                                                  {"username", "owner"},
                                                  {"password", "c2VjcmV0"},
                                                  {"ip", "192.0.2.7"},
                                                  {"enable_heartbeat", "yes"}}) {
                ASSERT_EQ(TLIBCFileGetSectionValue(conf.c_str(), "Tenvarix", key.c_str(), buf, sizeof(buf)), 0)
                    << c.name << " " << key;
                EXPECT_EQ(std::string(buf), value) << c.name << " " << key;
            }
            EXPECT_TRUE(Has(ReadFile(conf), other)) << "the other provider stays";
            EXPECT_TRUE(Has(ReadFile(conf), "\tenable_heartbeat=yes\n")) << ReadFile(conf);
        }
        EXPECT_EQ(Has(SyslogText(), "UpdateDDNSConf for Tenvarix Success"), c.logged) << c.name;
        EXPECT_FALSE(Has(SyslogText(), "UpdateDDNSConf for Tenvarix Failed")) << c.name;
    }
}

TEST_F(StepsTest, SambaPasswordFileLosesSystemAccounts)
{
    const std::string file = "/usr/tenv/etc/private/smbpasswd";
    const std::string rest =
        ":AAD3B435B51404EEAAD3B435B51404EE:31D6CFE0D16AE931B73C59D7E0C089C0:[U          ]:LCT-5F000000:\n";
    const std::string kept =
        "#comment with root:0:x\n"
        "\n"
        "  \t# indented comment:0:\n"
        "\t\n"
        "admin:1024" +
        rest + "odd:1024x" + rest + "nouid::" + rest.substr(1) +
        "open:1000\n"
        "nocolon\n" +
        std::string(5000, 'L') + ":2000" + rest;
    const std::string root = "root:0" + rest;
    const std::string gone = "guest:1000" + rest + "daemon:1023" + rest + "  ftp:21" + rest;
    WriteFile(file, root + kept + gone);
    ChangeOwner(file, 0, 0, 0600);
    RunTwice(UpdateSmbPasswd, 0, {file}, "smbpasswd");
    EXPECT_EQ(ReadFile(file), kept);
    ExpectOwner(file, 0, 0, 0600);
    EXPECT_EQ(Leftovers(file), std::vector<std::string>{});

    // No file: the step fails, and makes none.
    ResetAppliance();
    ASSERT_EQ(unlink(file.c_str()), 0);
    EXPECT_EQ(UpdateSmbPasswd(), -1);
    EXPECT_FALSE(PathExists(file));
}

TEST_F(StepsTest, SambaPasswordCopyOnAFullFileSystemKeepsTheFileAndNoHash)
{
    const std::string dir = "/usr/tenv/etc/private";
    const std::string file = dir + "/smbpasswd";
    ASSERT_TRUE(WriteFile(dir + "/.keep", ""));
    // Room for the file and less than one more block of the copy: the copy's
    // writes fail part-way through the file, not only at its end.
    ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=192k,mode=0700"), 0) << strerror(errno);
    const std::string hash = "5EC2E7DEADBEEF0123456789ABCDEF01";
    std::string content = "root:0:" + hash + ":" + hash + ":[U          ]:LCT-5F000000:\n";
    for (int i = 0; content.size() < 140000; ++i) {
        content += "user" + std::to_string(i) + ":" + std::to_string(2000 + i) + ":" + hash + ":" + hash +
                   ":[U          ]:LCT-5F000000:\n";
    }
    ASSERT_TRUE(WriteFile(file, content, 0600));
    EXPECT_EQ(UpdateSmbPasswd(), -1);
    EXPECT_EQ(ReadFile(file), content);
    std::string log = SyslogText();
    EXPECT_TRUE(Has(log, "fputs failed (No space left on device) user")) << log;
    EXPECT_TRUE(Has(log, "write [/usr/tenv/etc/private/smbpasswd] failed")) << log;
    EXPECT_FALSE(Has(log, hash)) << "a password hash reached the log";
    EXPECT_EQ(Leftovers(file), std::vector<std::string>{});
}

TEST_F(StepsTest, CrontabLosesTwoObsoleteLines)
{
    const std::string crontab = "/etc/crontab";
    const std::string vacuum = "0 3 * * * root /usr/bin/vacuumdb -a -z\n";
    const std::string rmHtml = "30 2 * * * root /bin/rm -f /var/log/*.html\n";
    const std::string head = "#minute\thour\tmdom\tmon\twday\twho\tcommand\n";
    const std::string tail =
        "0 0 * * * root /usr/tenv/bin/tenvbackup --daily\n"
        "*/5 * * * * admin /usr/bin/rm -f /var/log/old.html\n"
        "15 4 * * 0 nobody /usr/tenv/bin/report\n";
    const std::string others = head + tail;
    struct {
        const char* name;
        std::string before;  // "<none>": no crontab; "<dir>": a folder there
        std::string after;
    } cases[] = {
        {"mixed", head + vacuum + tail + rmHtml, others},
        {"only the obsolete lines", vacuum + rmHtml + vacuum, ""},
        {"nothing to remove", others, others},
        // As grep reads the pattern, its "." stands for any character.
        {"any character before html", head + "1 1 * * * root /bin/rm -f /var/log/*_html\n" + tail, others},
        {"no character before html", others + "1 1 * * * root /bin/rm -f /var/log/*html\n",
         others + "1 1 * * * root /bin/rm -f /var/log/*html\n"},
        {"missing", "<none>", "<none>"},
        {"a folder", "<dir>", "<dir>"},
    };
    for (const auto& c : cases) {
        ResetAppliance();
        if (c.before == "<dir>") {
            WriteFile(crontab + "/inside", "x");
        } else if (c.before != "<none>") {
            WriteFile(crontab, c.before);
            ChangeOwner(crontab, 0, 4, 0640);
        }
        struct stat before {};
        stat(crontab.c_str(), &before);
        RunTwice(UpdateCrondConf, 0, {crontab}, c.name);
        EXPECT_EQ(Contents({crontab})[0], c.after) << c.name;
        if (c.before == c.after) {
            // Nothing to drop: the crontab is not written again.
            struct stat now {};
            stat(crontab.c_str(), &now);
            EXPECT_EQ(now.st_ino, before.st_ino) << c.name;
        }
        if (c.before[0] != '<') {
            ExpectOwner(crontab, 0, 4, 0640);
        }
        EXPECT_EQ(Leftovers(crontab), std::vector<std::string>{}) << c.name;
        std::string log = SyslogText();
        EXPECT_TRUE(Has(log, "UpdateCrondConf")) << log;
        bool failed = c.before[0] == '<';
        EXPECT_EQ(Has(log, "Failed to remove vacuumdb from crontab."), failed) << c.name << log;
        EXPECT_EQ(Has(log, "Failed to remove \"rm -f /var/log/\\*.html\" from crontab."), failed) << c.name << log;
    }
}

TEST_F(StepsTest, MaxProtocolLeavesBothSambaConfigurations)
{
    const std::string defaults = "/usr/tenv/etc.defaults/smb.conf";
    const std::string live = "/usr/tenv/etc/smb.conf";
    const std::string shares = "[public]\n\tpath=/volume1/public\n";
    const std::string with =
        "# samba settings\n[global]\n; security = share\n\tworkgroup = WORKGROUP\n"
        "\tmax protocol = smb2\n\tserver string = nas\n" +
        shares;
    struct {
        const char* name;
        std::string defaultsBefore;  // "<none>": missing
        std::string liveBefore;
        int result;
    } cases[] = {
        {"both with the key", with, with, 0},
        {"neither has it", "[global]\n\tworkgroup=W\n" + shares, "[global]\n\tworkgroup=W\n", 0},
        {"defaults missing", "<none>", with, -1},
    };
    for (const auto& c : cases) {
        ResetAppliance();
        std::vector<std::pair<std::string, std::string>> files = {{defaults, c.defaultsBefore}, {live, c.liveBefore}};
        std::vector<struct stat> before;
        for (const auto& [path, text] : files) {
            if (text != "<none>") {
                WriteFile(path, text);
            } else {
                unlink(path.c_str());
            }
            struct stat st {};
            stat(path.c_str(), &st);
            before.push_back(st);
        }
        RunTwice(MigrateRemoveSmbMaxProtocol, c.result, {defaults, live}, c.name);
        EXPECT_EQ(UpdateRemoveSmbMaxProtocol(), c.result) << c.name;
        for (size_t i = 0; i < files.size(); ++i) {
            const auto& [path, text] = files[i];
            if (text == "<none>") {
                EXPECT_FALSE(PathExists(path));
                continue;
            }
            std::string after = ReadFile(path);
            if (!Has(text, "max protocol")) {
                struct stat st {};
                stat(path.c_str(), &st);
                EXPECT_EQ(st.st_ino, before[i].st_ino) << c.name << ": rewritten " << path;
                EXPECT_EQ(st.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec) << c.name << ": rewritten " << path;
                EXPECT_EQ(after, text);
                continue;
            }
            // The pairs are written back in the hash's order: compare them as a set.
            size_t from = after.find("[global]\n");
            size_t to = after.find("[public]\n");
            ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << after;
            EXPECT_EQ(after.substr(0, from), "# samba settings\n");
            std::vector<std::string> global;
            for (size_t at = from + 9, nl; at < to && (nl = after.find('\n', at)) != std::string::npos; at = nl + 1) {
                global.push_back(after.substr(at, nl - at + 1));
            }
            std::sort(global.begin(), global.end());
            EXPECT_EQ(global, (std::vector<std::string>{"\tserver string=nas\n", "\tworkgroup=WORKGROUP\n",
                                                        "; security = share\n"}))
                << after;
            EXPECT_TRUE(after.ends_with(shares)) << after;
        }
        EXPECT_EQ(Has(SyslogText(), "TLIBCFileGetSection(/usr/tenv/etc.defaults/smb.conf, global) fail ("),
                  c.result != 0)
            << c.name;
    }
}

// The share configuration is written by the management software under its
// lock; the step that drops the key writes it beside such a writer: neither
// write is lost.
TEST_F(StepsTest, MaxProtocolStepBesideAnotherWriterOfTheShareConfigurationLosesNoWrite)
{
    const std::string live = "/usr/tenv/etc/smb.conf";
    const std::string with = "[global]\n\tworkgroup=W\n\tmax protocol=smb2\n[public]\n\tpath=/volume1/public\n";
    ASSERT_TRUE(WriteFile("/usr/tenv/etc.defaults/smb.conf", with));
    ASSERT_TRUE(WriteFile(live, with));
    auto writer = [&] {
        qvx::FileLockHold lock(TLIBC_LOCK_SMB | LOCK_EX | LOCK_NB, 10);
        return lock.ok() && TLIBCFileSetSectionValue(live.c_str(), "public", "comment", "kept", "\t%s=%s\n") == 0 ? 0
                                                                                                                  : 1;
    };
    EXPECT_EQ(qvxtest::BesideAnotherWriter(live, "/tmp/lock/lock_smb", writer, MigrateRemoveSmbMaxProtocol), 0);
    const std::string after = ReadFile(live);
    EXPECT_FALSE(Has(after, "max protocol")) << after;
    EXPECT_TRUE(Has(after, "\tcomment=kept\n")) << after;
    EXPECT_TRUE(Has(after, "\tworkgroup=W\n")) << after;
}

TEST_F(StepsTest, BackupShareListsBecomeFolderLists)
{
    const std::vector<std::string> files = {"/etc/tenvlocalbkp.conf", "/etc/tenvnetbkp.conf", "/etc/tenvnetbkps3.conf"};
    const std::string longList = std::string(2000, 'a') + "," + std::string(2090, 'b');  // 4093 as folders
    struct {
        const char* name;
        std::string section;  // the body of section [task]
        std::string folders;  // "<fail>": the conversion fails
        bool keepsShares = false;
    } cases[] = {
        {"two shares", "\tbkp_shares=\"a,b\"\n\tdest=\"x\"\n", "/a:/b"},
        {"one share", "bkp_shares=music\n", "/music"},
        {"empty list", "\tbkp_shares=\"\"\n", ""},
        {"both keys", "\tbkp_shares=\"a\"\n\tbkp_folders=\"/c\"\n", "/c"},
        {"converted before", "\tbkp_folders=\"/c:/d\"\n", "/c:/d"},
        {"longest list", "\tbkp_shares=\"" + longList + "\"\n",
         "/" + std::string(2000, 'a') + ":/" + std::string(2090, 'b')},
        {"too long", "\tbkp_shares=\"" + longList + "c\"\n", "<fail>", true},
        {"neither key", "\tdest=\"x\"\n", "<fail>"},
    };
    const char* failed[] = {"Failed to UpdateLocalBkpConf", "Failed to UpdateNetBkpConf", "Failed to UpdateS3BkpConf"};
    for (const auto& c : cases) {
        for (size_t f = 0; f < files.size(); ++f) {
            ResetAppliance();
            // The other files hold a section that converts; the file in turn
            // has the case after one such section.
            const std::string good = "[first]\n\tbkp_shares=\"p\"\n";
            for (const std::string& other : files) {
                WriteFile(other, good + (other == files[f] ? "[task]\n" + c.section : ""));
            }
            bool fails = c.folders == "<fail>";
            RunTwice(UpdateBkpConf, fails ? -1 : 0, files, c.name);
            char buf[8192] = "";
            for (size_t g = 0; g < files.size(); ++g) {
                const char* path = files[g].c_str();
                // A failure ends the step: later files keep their shares.
                bool converted = !fails || g <= f;
                EXPECT_EQ(TLIBCFileGetSectionValue(path, "first", "bkp_folders", buf, sizeof(buf)) == 0, converted)
                    << c.name << " " << path;
            }
            const char* path = files[f].c_str();
            if (fails) {
                EXPECT_TRUE(Has(SyslogText(), "Fail to convert bkp_share to bkp_folder in " + files[f])) << c.name;
                EXPECT_TRUE(Has(SyslogText(), failed[f])) << c.name;
                EXPECT_EQ(TLIBCFileGetSectionValue(path, "task", "bkp_shares", buf, sizeof(buf)) == 0, c.keepsShares)
                    << c.name;
                continue;
            }
            buf[0] = '\0';
            TLIBCFileGetSectionValue(path, "task", "bkp_folders", buf, sizeof(buf));
            EXPECT_EQ(std::string(buf), c.folders) << c.name;
            EXPECT_TRUE(Has(ReadFile(path), "\tbkp_folders=\"" + c.folders + "\"\n")) << ReadFile(path);
            EXPECT_FALSE(Has(ReadFile(path), "bkp_shares")) << c.name << ReadFile(path);
        }
    }
    // No files at all: nothing to do.
    ResetAppliance();
    EXPECT_EQ(UpdateBkpConf(), 0);
    for (const std::string& f : files) {
        EXPECT_FALSE(PathExists(f));
    }
}

}  // namespace

TEST_F(StepsTest, TimeZoneIsInstalledAgainOnEveryRun)
{
    struct {
        const char* name;
        std::string zone;  // "": no setting
        int result;
        const char* failure;  // "": none logged
    } cases[] = {
        {"a listed zone", "Asia/Taipei", 0, ""},
        {"no zone set", "", -1, "get timezone failed"},
        {"a zone the folder lacks", "Asia/Nowhere", -1, "set timezone failed"},
    };
    for (const auto& c : cases) {
        ResetAppliance();
        TLIBCFileRemoveKey(kInfo.c_str(), "timezone");
        if (!c.zone.empty()) {
            ASSERT_EQ(TLIBCFileSetKeyValue(kInfo.c_str(), "timezone", c.zone.c_str(), "%s=\"%s\"\n"), 1);
        }
        WriteFile(TENV_TZ_FILE, "OLD\n");
        RunTwice(UpdateTimeZone, c.result, {TENV_LOCALTIME, TENV_TZ_FILE, TENV_CLOCK_FILE}, c.name);
        std::string log = SyslogText();
        EXPECT_EQ(Has(log, "get timezone failed"), std::string(c.failure) == "get timezone failed") << c.name << log;
        EXPECT_EQ(Has(log, "set timezone failed"), std::string(c.failure) == "set timezone failed") << c.name << log;
        EXPECT_EQ(Has(log, "update zoneinfo: " + c.zone), !c.zone.empty()) << c.name << log;
        if (c.result == 0) {
            EXPECT_EQ(ReadFile(TENV_LOCALTIME), ReadFile(std::string(TENV_ZONEINFO_DIR) + c.zone)) << c.name;
            EXPECT_EQ(ReadFile(TENV_TZ_FILE), "CST-8\n") << c.name;
        } else {
            EXPECT_EQ(ReadFile(TENV_TZ_FILE), "OLD\n") << c.name;
        }
    }
}

TEST_F(StepsTest, NtpConfigurationKeepsOnePreferredServer)
{
    const std::string conf = "/etc/ntp.conf", crontab = "/etc/crontab", pool = "/etc/ntp.conf.pool";
    const std::string kept = "restrict default nomodify\n";
    const std::string noise = "driftfile /var/lib/ntp/drift\nlogfile /var/log/ntp.log\nfudge 127.127.1.0 stratum 10\n";
    const std::string cronKept = "0 0 * * * root /usr/tenv/bin/report\n";
    const std::string longServer = "server " + std::string(118, 'a') + ".example";  // 126 bytes
    const std::string ntpdate = "0 */8 * * * root /usr/sbin/ntpdate -b pool.example\n";
    struct {
        const char* name;
        std::string before;  // "<none>": no file
        std::string after;
        std::string cron = "";  // the crontab before ("": one ntpdate line and another job's)
    } cases[] = {
        {"the second of two servers preferred",
         noise + "server 0.pool.example iburst\n" + kept + "server 1.pool.example prefer\n",
         kept + "server 1.pool.example prefer\n"},
        {"one server without prefer", "server 0.pool.example\n" + kept, kept + "server 0.pool.example prefer\n"},
        {"no server", kept + "includefile /etc/ntp.conf.pool\n", kept + "server 127.127.1.0 prefer\n"},
        {"a missing file", "<none>", "<none>"},
        // Written on another system: the servers are read without the CR of
        // their line ends, so the chosen one can be written back.
        {"CR LF line ends, a preferred server",
         "server 0.pool.example\r\n" + kept.substr(0, kept.size() - 1) + "\r\nserver 1.pool.example prefer\r\n",
         "restrict default nomodify\r\nserver 1.pool.example prefer\n"},
        {"CR LF line ends, no preferred server", "server 0.pool.example\r\nserver 1.pool.example\r\n",
         "server 0.pool.example prefer\n"},
        // A chosen line that cannot be written back: every server stays.
        {"a CR inside the preferred line", "server 0.pool.example\nserver 1\r.example prefer\n",
         "server 0.pool.example\nserver 1\r.example prefer\n"},
        // The server kept is never one the include line's removal takes.
        {"a server line naming the include file",
         "server 0.pool.example includefile /etc/ntp.conf.pool\nserver 1.pool.example\n" + kept,
         kept + "server 1.pool.example prefer\n"},
        // " prefer" would not fit the line: every server line stays.
        {"a server line too long", noise + longServer + "\nserver 1.pool.example\n",
         longServer + "\nserver 1.pool.example\n"},
        // The chosen server stays where it stands, and another preferred
        // source is no line to write it over: a second run moves nothing.
        {"a preferred server and a preferred peer", "server a.example prefer\npeer b.example prefer\n" + kept,
         "server a.example prefer\npeer b.example prefer\n" + kept},
        {"a preferred server after a plain one", "server a.example\n" + kept + "server b.example prefer\n" + kept,
         kept + "server b.example prefer\n" + kept},
        // Cron would go on running whichever ntpdate line stayed.
        {"two ntpdate lines in the crontab", "server 0.pool.example prefer\n", "server 0.pool.example prefer\n",
         ntpdate + cronKept + "0 1 * * * root /usr/sbin/ntpdate -b 1.pool.example\n"},
    };
    for (const auto& c : cases) {
        ResetAppliance();
        if (c.before != "<none>") {
            WriteFile(conf, c.before);
        }
        WriteFile(pool, "server 2.pool.example\n");
        WriteFile(crontab, c.cron.empty() ? ntpdate + cronKept : c.cron);
        RunTwice(UpdateNtpConf, 0, {conf, crontab, pool}, c.name);
        EXPECT_EQ(Contents({conf})[0], c.after) << c.name;
        EXPECT_EQ(ReadFile(crontab), cronKept) << c.name;
        EXPECT_EQ(PathExists(pool), c.before == "<none>") << c.name;
        EXPECT_EQ(Has(SyslogText(), "Failed to insert prefer server"), Has(c.name, "CR inside")) << c.name;
        bool tooLong = c.after.starts_with(longServer);
        EXPECT_EQ(Has(SyslogText(), "Failed to get server line in /etc/ntp.conf.[0x0100 "), tooLong) << c.name;
    }
}
