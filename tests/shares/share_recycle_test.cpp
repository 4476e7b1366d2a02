// Recycle-bin settings: one share's flag, the home folders' switch, and the
// upgrade of the old switch for every share into the per-share flags.
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "shares_fixture.h"

namespace {

using qvxtest::SharesTest;

// Share a starts with the recycle bin off and share b with it on, and each folder holds one file.
class ShareRecycleTest : public SharesTest {
protected:
    void SetUp() override
    {
        SharesTest::SetUp();
        WriteConf(Section("a", "/volume1/a") + Section("b", "/volume1/b", "\tenable recycle bin=yes\n"));
        WriteFile("/volume1/a/file", "data");
        WriteFile("/volume1/b/file", "data");
    }
    static std::string Setting(const char* key)
    {
        char buf[64] = "";
        // The result is ignored. buf starts empty, so a missing key reads as an empty string.
        TLIBCFileGetKeyValue("/etc/tenvinfo.conf", key, buf, sizeof(buf), 0);
        return buf;
    }
    // Reads the stored record back through Get instead of relying on the setter's return value.
    static bool Recycle(const char* name) { return (Get(name).flags & TENV_SHARE_FLAG_RECYCLE) != 0; }
};

TEST_F(ShareRecycleTest, OneShareOrTheHomeFolders)
{
    EXPECT_EQ(TENVShareRecycleStatusSet(nullptr, 1), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);

    EXPECT_EQ(TENVShareRecycleStatusSet("a", 1), 0);
    EXPECT_TRUE(Recycle("a"));
    // "B" reaches share b, so the name lookup here ignores case; "Home" below works the same way.
    EXPECT_EQ(TENVShareRecycleStatusSet("B", 0), 0);
    EXPECT_FALSE(Recycle("b"));
    EXPECT_NE(ReadFile(TENV_SHARE_CONF).find("[a]"), std::string::npos);

    // "home" is the switch of every home folder; no share record changes.
    const std::string conf = ReadFile(TENV_SHARE_CONF);
    // Either spelling of home writes enable_homeshare_recyclebin as yes or no in
    // /etc/tenvinfo.conf, and leaves smb.conf byte for byte as it was.
    EXPECT_EQ(TENVShareRecycleStatusSet("Home", 0), 0);
    EXPECT_EQ(Setting("enable_homeshare_recyclebin"), "no");
    EXPECT_EQ(TENVShareRecycleStatusSet("home", 1), 0);
    EXPECT_EQ(Setting("enable_homeshare_recyclebin"), "yes");
    EXPECT_EQ(ReadFile(TENV_SHARE_CONF), conf);

    EXPECT_EQ(TENVShareRecycleStatusSet("nosuch", 1), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_NO_SHARE);
}

TEST_F(ShareRecycleTest, UpgradeWithoutTheOldSwitchChangesNothing)
{
    const std::string conf = ReadFile(TENV_SHARE_CONF);
    const std::string settings = ReadFile("/etc/tenvinfo.conf");
    // With no cifs_recycle_bin_enabled key, the upgrade succeeds and rewrites neither file.
    EXPECT_EQ(TENVShareRecycleBinUpgrade(), 0);
    EXPECT_EQ(ReadFile(TENV_SHARE_CONF), conf);
    EXPECT_EQ(ReadFile("/etc/tenvinfo.conf"), settings);

    // Switched off: the switch just goes.
    AppendFile("/etc/tenvinfo.conf", "cifs_recycle_bin_enabled=\"no\"\n");
    EXPECT_EQ(TENVShareRecycleBinUpgrade(), 0);
    EXPECT_EQ(ReadFile(TENV_SHARE_CONF), conf);
    EXPECT_EQ(ReadFile("/etc/tenvinfo.conf"), settings);
}

TEST_F(ShareRecycleTest, UpgradeGivesEveryShareAndTheHomeFoldersTheRecycleBin)
{
    // The old value is given as "YES" in upper case. Afterwards each share's flag, the home
    // folders' switch and the removal of the old key are checked.
    AppendFile("/etc/tenvinfo.conf", "cifs_recycle_bin_enabled=\"YES\"\n");
    EXPECT_EQ(TENVShareRecycleBinUpgrade(), 0);
    EXPECT_TRUE(Recycle("a"));
    EXPECT_TRUE(Recycle("b"));
    EXPECT_EQ(Setting("enable_homeshare_recyclebin"), "yes");
    EXPECT_EQ(ReadFile("/etc/tenvinfo.conf").find("cifs_recycle_bin_enabled"), std::string::npos);
}

TEST_F(ShareRecycleTest, AShareThatCannotBeStoredKeepsTheOldSwitchForTheNextRun)
{
    // A share whose volume is not mounted cannot be stored.
    WriteConf(Section("a", "/volume1/a") + Section("gone", "/volume9/gone") + Section("z", "/volume1/z"));
    AppendFile("/etc/tenvinfo.conf", "cifs_recycle_bin_enabled=\"yes\"\n");
    // Shares are taken in configuration order: a is stored, gone fails, and z after it is left
    // alone. The call returns -1 and the old key stays for a later run.
    EXPECT_EQ(TENVShareRecycleBinUpgrade(), -1);
    EXPECT_TRUE(Recycle("a"));
    EXPECT_FALSE(Recycle("z"));
    EXPECT_EQ(Setting("cifs_recycle_bin_enabled"), "yes");
}

}  // namespace
