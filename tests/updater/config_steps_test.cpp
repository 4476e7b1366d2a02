// The migration steps for obsolete files, the certificate, the web server's
// site files, package scripts, SNMP, mail files, stored passwords and the
// boot settings. A build-gated step runs at the end of an update and again at
// the first boot, so every case also runs its step a second time and expects
// the files the first run left.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "appliance.h"
#include "core/conf.h"
#include "core/encoding.h"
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
    return TENVEncodingBase64EncodeBuf(bytes.data(), bytes.size());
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
        {"no", "syslocation rack\n" + line + line, line},
        {nullptr, missing, line},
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
    EXPECT_TRUE(Has(SyslogText(), "fail to open [/usr/tenv/etc/snmpd.conf]! errno=21/")) << SyslogText();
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

TEST_F(StepsTest, StoredPasswordsNothingToDoOrUnreadable)
{
    // Nothing stored: nothing written.
    EXPECT_EQ(UpdateSmsPasswd(), 0);
    EXPECT_FALSE(PathExists(kSms));
    std::string info = ReadFile(kInfo);
    EXPECT_EQ(UpdateEventPassToCrypted(), 0);
    EXPECT_EQ(UpdateEventPassCrypted(), 0);
    EXPECT_EQ(ReadFile(kInfo), info);

    // Not Base64: the step fails and the value stays.
    WriteFile(kSms, "[tenvsms]\npasswd=\"no base64!\"\n");
    EXPECT_EQ(UpdateSmsPasswd(), -1);
    EXPECT_EQ(SmsValue("passwd"), "no base64!");
    EXPECT_EQ(SmsValue("passwd_form"), "");
    EXPECT_TRUE(Has(SyslogText(), "TENVEncodingBase64Decode failed"));
}

}  // namespace
