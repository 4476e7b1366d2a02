// The service table, the share names of services and the links under
// "/var/services".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/conf.h"
#include "core/err.h"
#include "qvx/held_file.h"
#include "services/service.h"

namespace {

using qvxtest::ApplianceTest;

class ServiceTest : public ApplianceTest {
protected:
    // Writes key="value" into the defaults file, and the call must report one key written.
    static void Default(const char* key, const char* value)
    {
        ASSERT_EQ(TLIBCFileSetKeyValue(TLIBC_INFO_DEFAULTS_FILE, key, value, "%s=\"%s\"\n"), 1);
    }
    static std::string LinkOf(const std::string& path)
    {
        // readlink does not terminate the buffer, so the string is built from the returned byte
        // count. A missing link or a non-link gives "".
        char buf[4096];
        ssize_t n = readlink(path.c_str(), buf, sizeof(buf));
        return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
    }
    // Creates the folder by writing an empty file inside it, relying on WriteFile making the
    // missing parents.
    static void MakeDir(const std::string& path) { ASSERT_TRUE(WriteFile(path + "/.keep", "")); }
};

TEST_F(ServiceTest, IdsOfSupportedServicesOnly)
{
    struct Case {
        const char* key;  // a support default set to "yes" first (or none)
        const char* name;
        int id;
    } cases[] = {
        {nullptr, "Photo", 0},
        {"supportphoto", "Photo", 2},
        {"supportmediaservice", "PHOTO", 2},
        {"supportmediaservice", "music", 6},
        {nullptr, "homes", 10},
        {nullptr, "Homes", 10},
        {"support_download", "download", 0},
        {"supportmysql", "mysql", 0},
        {nullptr, "printer", 0},
        {"supportweb", "web", 1},
        {"supportweb", "webs", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.key != nullptr ? c.key : "-"));
        ResetAppliance();
        if (c.key != nullptr) {
            Default(c.key, "yes");
        }
        EXPECT_EQ(TENVServiceIdGet(c.name), c.id);
    }
    // Setting the default back to "no" takes the id away again.
    Default("supportphoto", "no");
    EXPECT_EQ(TENVServiceIdGet("photo"), 0);
    // Cleared first so that the BAD_PARAM seen below comes from the empty name.
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVServiceIdGet(""), 0);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(TENVServiceIdGet(nullptr), 0);
}

TEST_F(ServiceTest, ShareNamesOfServices)
{
    // Names ignore case. The printer's setting name "spool" is not a share name here, and "Web"
    // maps to no share.
    EXPECT_EQ(qvx::services::ShareIdOf("printer"), SERV_SHARE_PRINTER);
    EXPECT_EQ(qvx::services::ShareIdOf("NetBackup"), SERV_SHARE_NETBACKUP);
    EXPECT_EQ(qvx::services::ShareIdOf("pgsql"), SERV_SHARE_PGSQL);
    EXPECT_EQ(qvx::services::ShareIdOf("Web"), SERV_SHARE_NONE);
    EXPECT_EQ(qvx::services::ShareIdOf("spool"), SERV_SHARE_NONE);
    EXPECT_EQ(qvx::services::ShareIdOf(nullptr), SERV_SHARE_NONE);
}

TEST_F(ServiceTest, SettingOfLinkedUnlinkedAndExternalServices)
{
    TENV_SERVICE_SETTING s;
    // No link yet.
    ASSERT_EQ(TENVServiceSettingGet(SERV_SHARE_MYSQL, &s), 0);
    EXPECT_EQ(s.bLinked, 0);
    EXPECT_STREQ(s.szName, "mysql");
    EXPECT_STREQ(s.szLinkPath, "/var/services/mysql");
    EXPECT_STREQ(s.szFolderName, "@database/mysql");
    EXPECT_STREQ(s.szFolderPath, "");
    EXPECT_EQ(s.folderKind, TENV_SERVICE_FOLDER_DATABASE);
    EXPECT_EQ(s.bSupported, 0);

    // Linked to a folder of a database: the volume is above "@database".
    MakeDir("/volume1/@database/mysql");
    ASSERT_EQ(TENVServiceLinkSet(SERV_SHARE_MYSQL, "/volume1/@database/mysql"), 0);
    ASSERT_EQ(TENVServiceSettingGet(SERV_SHARE_MYSQL, &s), 1);
    EXPECT_EQ(s.bLinked, 1);
    EXPECT_STREQ(s.szFolderPath, "/volume1/@database/mysql");
    // The volume is the link target's parent, with a parent named "@database" skipped, so
    // /volume1/@database/mysql gives /volume1.
    EXPECT_STREQ(s.szVolPath, "/volume1");
    EXPECT_EQ(s.bExternal, 0);

    // A link to a folder that is gone.
    ASSERT_EQ(TENVServiceLinkSet(SERV_SHARE_WEB, "/volume1/web"), 0);
    ASSERT_EQ(TENVServiceSettingGet(SERV_SHARE_WEB, &s), 0);
    EXPECT_STREQ(s.szFolderPath, "/volume1/web");
    EXPECT_STREQ(s.szVolPath, "/volume1");

    // On a USB volume.
    MakeDir("/volumeUSB1/usbshare/@download");
    ASSERT_EQ(TENVServiceLinkSet(SERV_SHARE_DOWNLOAD, "/volumeUSB1/usbshare/@download"), 0);
    ASSERT_EQ(TENVServiceSettingGet(SERV_SHARE_DOWNLOAD, &s), 1);
    EXPECT_STREQ(s.szVolPath, "/volumeUSB1/usbshare");
    EXPECT_STREQ(s.szFolderName, "@download");
    EXPECT_EQ(s.bExternal, 1);
    // The masks differ for an external volume. The test checks the exact numbers without giving
    // them names.
    EXPECT_EQ(s.volTypeMask, 13);
    EXPECT_EQ(s.fsTypeExcludeMask, 0);

    ASSERT_EQ(TENVServiceSettingGet(SERV_SHARE_PRINTER, &s), 0);
    // The printer's setting name is "spool" while its link is still named "printer".
    EXPECT_STREQ(s.szName, "spool");
    EXPECT_STREQ(s.szLinkPath, "/var/services/printer");
    EXPECT_EQ(s.bSupported, 1);
    EXPECT_EQ(s.flag, 0);

    TLIBCErrSetCode(0);
    // 0 and 12 are outside the share ids, and a null out pointer is refused.
    EXPECT_EQ(TENVServiceSettingGet(0, &s), -1);
    EXPECT_EQ(TENVServiceSettingGet(12, &s), -1);
    EXPECT_EQ(TENVServiceSettingGet(1, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(ServiceTest, UsbVolumeModelMovesServicesToExt4UsbVolumesForTheProcess)
{
    // Run in a child because the change made once support_usb_volume reads "yes" stays for the
    // whole process and would otherwise reach later tests.
    int rc = InChild([] {
        TENV_SERVICE_SETTING s;
        TLIBCFileSetKeyValue(TLIBC_INFO_DEFAULTS_FILE, "support_usb_volume", "yes", "%s=\"%s\"\n");
        TENVServiceSettingGet(SERV_SHARE_WEB, &s);
        EXPECT_EQ(s.volTypeMask, 4);
        EXPECT_EQ(s.fsTypeExcludeMask, 503);
        // The change stays, whatever the default says later.
        TLIBCFileSetKeyValue(TLIBC_INFO_DEFAULTS_FILE, "support_usb_volume", "no", "%s=\"%s\"\n");
        TENVServiceSettingGet(SERV_SHARE_DOWNLOAD, &s);
        EXPECT_EQ(s.volTypeMask, 4);
        TENVServiceSettingGet(SERV_SHARE_PGSQL, &s);
        // pgsql gets a different type mask from web and download, but the same exclude mask.
        EXPECT_EQ(s.volTypeMask, 1);
        EXPECT_EQ(s.fsTypeExcludeMask, 503);
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(ServiceTest, LinksAreReplacedInARootOnlyFolder)
{
    // Whatever stood at "/var/services" gives way to a folder only root may change.
    WriteFile(TENV_SERVICE_LINK_DIR, "not a folder");
    // The file at the link folder's path is replaced by a folder with mode 0755.
    ASSERT_EQ(TENVServiceLinkSet(SERV_SHARE_PHOTO, "/volume1/photo"), 0);
    struct stat st {};
    ASSERT_EQ(lstat(TENV_SERVICE_LINK_DIR, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(LinkOf("/var/services/photo"), "/volume1/photo");

    // The temporary links of calls killed before they renamed theirs go, with
    // their guards; a live call's, whose guard is held, stays.
    for (const char* pid : {"99999", "99998", "99997"}) {
        // Three leftover temporary links: 99999 has no guard file, 99998 a guard nobody holds, and
        // 99997 a guard held open by live below.
        ASSERT_EQ(symlink("/volume1/old", (std::string("/var/services/photo.tmp.") + pid).c_str()), 0);
    }
    ASSERT_TRUE(WriteFile("/var/services/photo.tmp.99998.lock", ""));
    qvx::Fd live = qvx::CreateHeld(AT_FDCWD, "/var/services/photo.tmp.99997.lock", 0644);
    ASSERT_TRUE(live);
    ASSERT_EQ(TENVServiceLinkSet(SERV_SHARE_PHOTO, "/volume1/photo2"), 0);
    EXPECT_EQ(LinkOf("/var/services/photo"), "/volume1/photo2");
    // No temporary link of its own is left beside it.
    std::set<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(TENV_SERVICE_LINK_DIR)) {
        entries.insert(e.path().filename());
    }
    // Only the link, the held guard and its temporary link remain, so a held guard protects its
    // link from cleanup.
    EXPECT_EQ(entries, (std::set<std::string>{"photo", "photo.tmp.99997", "photo.tmp.99997.lock"}));

    ASSERT_EQ(TENVServiceLinkRemove(SERV_SHARE_PHOTO), 0);
    EXPECT_FALSE(PathExists("/var/services/photo"));
    // Removing a link that is already gone still succeeds.
    EXPECT_EQ(TENVServiceLinkRemove(SERV_SHARE_PHOTO), 0);

    TLIBCErrSetCode(0);
    // An empty or null target, an id past the table and id 0 are refused, and none of them changes
    // the error to anything but BAD_PARAM.
    EXPECT_EQ(TENVServiceLinkSet(SERV_SHARE_PHOTO, ""), -1);
    EXPECT_EQ(TENVServiceLinkSet(SERV_SHARE_PHOTO, nullptr), -1);
    EXPECT_EQ(TENVServiceLinkSet(12, "/volume1/x"), -1);
    EXPECT_EQ(TENVServiceLinkRemove(0), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(ServiceTest, VolumeOfALink)
{
    struct Case {
        const char* target;
        bool makeFolder;
        int result;
        const char* vol;
    } cases[] = {
        {"/volume1/@database/mysql", true, 1, "/volume1"},
        // Only a parent named "@database" is skipped.
        {"/volume1/mydatabase", true, 1, "/volume1"},
        {"/volume1/mydatabase/sub", true, 1, "/volume1/mydatabase"},
        {"/volume1/web/", true, 1, "/volume1"},
        {"/volume1/gone", false, 0, "/volume1"},
        {"relative/web", false, 0, "relative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Reset per case so that symlink can create /tmp/link again.
        ResetAppliance();
        if (c.makeFolder) {
            MakeDir(c.target);
        }
        ASSERT_EQ(symlink(c.target, "/tmp/link"), 0);
        char folder[128], vol[128];
        EXPECT_EQ(TENVServiceVolumeGetByLink("/tmp/link", folder, sizeof(folder), vol, sizeof(vol)), c.result);
        EXPECT_STREQ(folder, c.target);
        EXPECT_STREQ(vol, c.vol);
    }
    char folder[128], vol[128];
    // A missing link path returns 0, whereas a plain file that is not a link is an error.
    EXPECT_EQ(TENVServiceVolumeGetByLink("/tmp/none", folder, sizeof(folder), vol, sizeof(vol)), 0);
    WriteFile("/tmp/plain", "");
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVServiceVolumeGetByLink("/tmp/plain", folder, sizeof(folder), vol, sizeof(vol)), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPERATION);
}

TEST_F(ServiceTest, ShareRenamesMoveServiceLinks)
{
    ASSERT_EQ(TENVServiceLinkSet(SERV_SHARE_WEB, "/volume1/web"), 0);
    // Renaming a share that a service links to moves the link: the old name's link goes and the
    // new name's link points at the new path.
    EXPECT_EQ(TENVServiceShareUpdate("web", "photo", "/volume1/photo"), 0);
    EXPECT_FALSE(PathExists("/var/services/web"));
    EXPECT_EQ(LinkOf("/var/services/photo"), "/volume1/photo");

    EXPECT_EQ(TENVServiceShareUpdate("photo", "holiday", "/volume1/holiday"), 0);
    // The new name "holiday" is no service, so the photo link is removed and none is created.
    EXPECT_EQ(LinkOf("/var/services/photo"), "");
    EXPECT_EQ(TENVServiceShareUpdate("data", "printer", "/volume1/printer"), 0);
    EXPECT_EQ(LinkOf("/var/services/printer"), "/volume1/printer");
    // A failure is only logged.
    EXPECT_EQ(TENVServiceShareUpdate("data", "music", ""), 0);
    EXPECT_NE(SyslogText().find("Failed to execute TENVServiceLinkSet , SERV_SHARE_ID : 6, share name : music"),
              std::string::npos);
}

TEST_F(ServiceTest, FolderNamesAndStates)
{
    TENV_SERVICE_SETTING s;
    TENVServiceSettingGet(SERV_SHARE_MYSQL, &s);
    char buf[16];
    // "@database/mysql" is 15 characters, so 16 bytes with the terminator fit.
    EXPECT_EQ(TENVServiceFolderPathGet(&s, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "@database/mysql");
    TLIBCErrSetCode(0);
    // A buffer one byte short returns the size needed, 16, and sets TLIBC_ERR_NOMEM.
    EXPECT_EQ(TENVServiceFolderPathGet(&s, buf, 15), 16);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_NOMEM);
    // Folder kind 3 has no folder path form and returns -1.
    s.folderKind = 3;
    EXPECT_EQ(TENVServiceFolderPathGet(&s, buf, sizeof(buf)), -1);

    WriteFile("/volume1/file", "");
    MakeDir("/volume1/dir");
    struct Case {
        const char* path;
        int result;
    } cases[] = {
        {"/volume1/dir", 1}, {"/volume1", 1}, {"/volume1/missing", 0}, {"/volume1/file", 0},    {"/", -1},
        {"rel", -1},         {"", -1},        {nullptr, -1},           {"/volume1/file/x", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path != nullptr ? c.path : "NULL");
        EXPECT_EQ(TENVShareCheckFolderState(c.path), c.result);
    }
}

}  // namespace
