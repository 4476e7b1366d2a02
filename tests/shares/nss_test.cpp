// The name-service switch: sources added and removed on the passwd, shadow
// and group lines, and a live file made again from its default.
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

#include "at_once.h"
#include "appliance.h"
#include "core/err.h"
#include "full_volume.h"
#include "shares/ldap.h"
#include "shares/win.h"

namespace {

using qvxtest::ApplianceTest;

class NssTest : public ApplianceTest {};

std::string Conf(const std::string& passwd, const std::string& shadow, const std::string& group)
{
    return "# name services\npasswd: " + passwd + "\nshadow: " + shadow + "\ngroup: " + group +
           "\nnetgroup: files ldap winbind\nhosts: files dns\n";
}

TEST_F(NssTest, Switches)
{
    struct Row {
        const char* name;
        std::string before;
        int (*fn)(int);
        int on;
        std::string after;
    };
    const Row rows[] = {
        {"domain on over files ldap", Conf("files ldap", "files ldap", "files ldap"), TENVWinNssSwitch, 1,
         Conf("files winbind ldap", "files winbind ldap", "files winbind ldap")},
        {"domain on over files", Conf("files", "files", "files"), TENVWinNssSwitch, 1,
         Conf("files winbind ldap", "files winbind ldap", "files winbind ldap")},
        {"ldap on over files winbind", Conf("files winbind", "files", "files winbind"), TENVLdapNssSwitch, 1,
         Conf("files ldap winbind", "files ldap winbind", "files ldap winbind")},
        {"ldap off", Conf("files winbind ldap", "files ldap", "files winbind ldap"), TENVLdapNssSwitch, 0,
         Conf("files", "files", "files")},
        {"domain off", Conf("files winbind ldap", "files winbind", "files ldap"), TENVWinNssSwitch, 0,
         Conf("files", "files", "files")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(WriteFile(TENV_NSSWITCH_CONF, r.before));
        EXPECT_EQ(r.fn(r.on), 0);
        EXPECT_EQ(ReadFile(TENV_NSSWITCH_CONF), r.after);
    }
}

TEST_F(NssTest, SetOneSource)
{
    struct Row {
        const char* line;
        const char* source;
        int add;
        const char* after;
        int rc = 0;
        int err = 0;
    };
    const Row rows[] = {
        {"passwd: files", "ldap", 1, "passwd: files ldap"},
        // Already there as part of a longer word: nothing changes.
        {"passwd: files ldapx", "ldap", 1, "passwd: files ldapx"},
        {"passwd: files", "ldap", 0, "passwd: files"},
        // Without a blank before it, the source alone goes.
        {"passwd:ldap files", "ldap", 0, "passwd: files"},
        // A source that would add a line of its own.
        {"passwd: files", "ldap\nshadow: evil", 1, "passwd: files", -1, TLIBC_ERR_BAD_PARAM},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        ASSERT_TRUE(WriteFile(TENV_NSSWITCH_CONF, std::string("# top\n") + r.line + "\nshadow: files\n"));
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVLdapNssSet("passwd", r.source, r.add), r.rc);
        EXPECT_EQ(TLIBCErrGet(), r.err);
        EXPECT_EQ(ReadFile(TENV_NSSWITCH_CONF), std::string("# top\n") + r.after + "\nshadow: files\n");
    }
    ASSERT_TRUE(WriteFile(TENV_NSSWITCH_CONF, "shadow: files\n"));
    EXPECT_EQ(TENVLdapNssSet("passwd", "ldap", 1), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x4000);
    EXPECT_EQ(TENVLdapNssSet(nullptr, "ldap", 1), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    EXPECT_NE(SyslogText().find("Invaild Argument (((void *)0) != szDatabase)"), std::string::npos);
}

TEST_F(NssTest, MissingLiveFile)
{
    ASSERT_EQ(unlink(TENV_NSSWITCH_CONF), 0);
    ASSERT_TRUE(WriteFile(TENV_NSSWITCH_DEFAULTS, Conf("files", "files", "files")));
    EXPECT_EQ(TENVWinNssSwitch(1), 0);
    EXPECT_EQ(ReadFile(TENV_NSSWITCH_CONF), Conf("files winbind ldap", "files winbind ldap", "files winbind ldap"));
    EXPECT_EQ(ReadFile(TENV_NSSWITCH_DEFAULTS), Conf("files", "files", "files"));

    // A refused source is refused before anything is written.
    ASSERT_EQ(unlink(TENV_NSSWITCH_CONF), 0);
    EXPECT_EQ(TENVLdapNssSet("passwd", "ldap\r", 1), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_FALSE(PathExists(TENV_NSSWITCH_CONF));

    ASSERT_EQ(unlink(TENV_NSSWITCH_DEFAULTS), 0);
    EXPECT_EQ(TENVLdapNssSwitch(1), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0700);
    EXPECT_FALSE(PathExists(TENV_NSSWITCH_CONF));
}

// The live file made again on a full volume: a copy cut short would stand
// as a live file without the lines every later edit needs, so none is left,
// and the next call once there is room makes it whole.
TEST_F(NssTest, LiveFileMadeAgainWholeOrNotAtAll)
{
    ASSERT_TRUE(WriteFile(TENV_NSSWITCH_DEFAULTS, Conf("files", "files", "files")));
    ASSERT_EQ(mount("tmpfs", "/etc", "tmpfs", 0, "size=64k"), 0);
    qvxtest::FillVolume("/etc/filler");
    EXPECT_EQ(TENVWinNssSwitch(1), -1);
    EXPECT_FALSE(PathExists(TENV_NSSWITCH_CONF));
    ASSERT_EQ(unlink("/etc/filler"), 0);
    EXPECT_EQ(TENVWinNssSwitch(1), 0);
    EXPECT_EQ(ReadFile(TENV_NSSWITCH_CONF), Conf("files winbind ldap", "files winbind ldap", "files winbind ldap"));
    ASSERT_EQ(umount("/etc"), 0);
}

// Two processes editing the file at once: each holds it from its read
// through its write, so neither undoes the other's edits.
TEST_F(NssTest, TwoWritersAtOnceLoseNothing)
{
    ASSERT_TRUE(WriteFile(TENV_NSSWITCH_CONF, Conf("files", "files", "files")));
    constexpr int kEdits = 8;
    EXPECT_TRUE(qvxtest::BothAtOnce([](int i) {
        int failed = 0;
        for (int k = 0; k < kEdits; ++k) {
            const std::string source = "p" + std::to_string(i) + "q" + std::to_string(k);
            failed += TENVLdapNssSet("passwd", source.c_str(), 1) != 0 ? 1 : 0;
        }
        return failed;
    }));
    const std::string text = ReadFile(TENV_NSSWITCH_CONF);
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < kEdits; ++k) {
            const std::string source = " p" + std::to_string(i) + "q" + std::to_string(k);
            EXPECT_NE(text.find(source), std::string::npos) << source << " lost from " << text;
        }
    }
}

}  // namespace
