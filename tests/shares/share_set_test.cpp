// Setting a share: the checks made before anything changes, creation, a
// rewrite's side effects on everything that names the share, the undo of a
// failed rewrite, the write-cache switch of parity arrays and the backup
// links.
//
// The shares live on the appliance's /volume1; a second internal volume is
// a real ext4 image at /volume2 (or a read-only tmpfs), described in the
// space map.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/err.h"
#include "fileindexd.h"
#include "kdouble.h"
#include "loopdev.h"
#include "md.h"
#include "shares/s2s.h"
#include "shares/share_encryption.h"
#include "shares/share_move.h"
#include "shares/share_set.h"
#include "shares_fixture.h"
#include "storage/space_map.h"

namespace {

using qvxtest::KDouble;

constexpr const char* kPluginLog = "/tmp/share_set.log";

class ShareSetTest : public qvxtest::SharesTest {
protected:
    void SetUp() override
    {
        SharesTest::SetUp();
        AddIndexSwitches();
        WriteConf(Section("public", "/volume1/public") + Section("data", "/volume1/data"));
        RunChecked({"mkdir", "-p", "/volume1/public", "/volume1/data/sub"});
        WriteFile("/volume1/data/sub/f", "payload");
        // Records each run: phase, then the arguments it was given.
        WriteFile("/usr/libexec/share_set/rec",
                  "#!/bin/sh\n"
                  "if [ \"$1\" = --sdk-mod-ver ]; then echo 2.0; exit 0; fi\n"
                  "echo \"$1 [$ORIGIN_SHARE_STATUS $ORIGIN_SHARE_NAME $ORIGIN_SHARE_PATH]"
                  " [$SHARE_STATUS $SHARE_NAME $SHARE_PATH] $RESULT\" >> " +
                      std::string(kPluginLog) + "\n",
                  0755);
    }

    struct Outcome {
        int rc;
        int err;
    };
    static Outcome Set(const char* oldName, const char* name, const char* path, unsigned flags = 0)
    {
        TENV_SHARE t = Template(name, path);
        t.flags = flags;
        TLIBCErrSetCode(0);
        const int rc = TENVShareSet(oldName, &t, nullptr);
        return {rc, rc == 0 ? 0 : TLIBCErrGet()};
    }
    // A second internal volume in the space map, mounted by the caller.
    static void MapVolume2()
    {
        const std::string map =
            "space /dev/md2 /volume1\n"
            "raid /dev/md2 5e6f7081:92a3b4c5:d6e7f809:1a2b3c4d raid1 1.2\n"
            "volume /volume1 /dev/md2\n"
            "space /dev/md4 /volume2\n"
            "volume /volume2 /dev/md4\n";
        qvxtest::RunResult r = Run({BinaryDir() + "/sim/qvx-space", "map", SPACE_MAP_FILE}, map);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    static std::string Mode(const std::string& path)
    {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? std::to_string(st.st_mode & 07777) : "none";
    }
};

TEST_F(ShareSetTest, RefusedBeforeAnythingChanges)
{
    MapVolume2();
    RunChecked({"mkdir", "-p", "/volume2"});
    ASSERT_EQ(mount("tmpfs", "/volume2", "tmpfs", MS_RDONLY, "size=1m"), 0);
    struct Case {
        const char* oldName;
        const char* name;
        const char* path;
        unsigned flags;
        const char* rule;
        int err;
    } cases[] = {
        {nullptr, "a/b", "/volume1/ab", 0, "", TENV_ERR_SHARE_NAME},
        {nullptr, "new", "/volume9/new", 0, "", TENV_ERR_VOL_NOT_MOUNTED},
        {nullptr, "new", "/volume2/new", 0, "", TLIBC_ERR_ROFS},
        {"data", "data", "/volume2/data", 0, "", TLIBC_ERR_ROFS},
        {nullptr, "new", "", 0, "", TENV_ERR_SHARE_NO_PATH},
        // 10 MiB less one byte is no room for a new file index.
        {nullptr, "new", "/volume1/new", TENV_SHARE_FLAG_FILEINDEX, "statfs mount=/volume1 bsize=1 bavail=10485759",
         TENV_ERR_FINDEX_NO_ROOM},
        {"data", "data", "/volume1/data", TENV_SHARE_FLAG_FILEINDEX, "statfs mount=/volume1 bsize=1 bavail=10485759",
         TENV_ERR_FINDEX_NO_ROOM},
        {nullptr, "DATA", "/volume1/DATA", 0, "", TENV_ERR_SHARE_EXISTS},
        {"data", "Public", "/volume1/public", 0, "", TENV_ERR_SHARE_EXISTS},
        {"none", "none2", "/volume1/none2", 0, "", TENV_ERR_NO_SHARE},
        // Another share's folder, or a folder holding one, is never moved onto.
        {"data", "data", "/volume1/public", 0, "", TENV_ERR_SHARE_CANNOT_MOVE},
        {"data", "data", "/volume1", 0, "", TENV_ERR_SHARE_CANNOT_MOVE},
        // A rename on the volume needs a free new path in an existing folder.
        {"public", "public", "/volume1/data/sub", 0, "", TENV_ERR_SHARE_CANNOT_MOVE},
        {"public", "public", "/volume1/nowhere/public", 0, "", TENV_ERR_SHARE_CANNOT_MOVE},
        // Encryption changes are not made by this setter yet.
        {"data", "data", "/volume1/data", TENV_SHARE_ENC_UNLOCKED, "", TLIBC_ERR_OPERATION},
    };
    const std::string conf = ReadFile(TENV_SHARE_CONF);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.path);
        KDouble::SetRules({c.rule});
        const Outcome o = Set(c.oldName, c.name, c.path, c.flags);
        EXPECT_EQ(o.rc, -1);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(ReadFile(TENV_SHARE_CONF), conf);
        EXPECT_EQ(ReadFile("/volume1/data/sub/f"), "payload");
    }
    EXPECT_EQ(Get("DATA").path, "/volume1/data");
    EXPECT_FALSE(PathExists("/volume1/new"));
}

TEST_F(ShareSetTest, AVolumeMustBeMountedAndWritableUnlessExternal)
{
    MapVolume2();
    RunChecked({"mkdir", "-p", "/volume2", "/volumeUSB3"});
    ASSERT_EQ(mount("tmpfs", "/volume2", "tmpfs", MS_RDONLY, "size=1m"), 0);
    // A read-only USB disk mounted at its own folder.
    KDouble::AddRule("mount dev=/dev/sds dir=/volumeUSB3 type=fuseblk opts=ro");
    KDouble::AddRule("statfs mount=/volumeUSB3 magic=0x65735546");
    struct Case {
        const char* path;
        int ret, err;
    } cases[] = {
        {"/volume1/data", 1, 0},
        {"/volumeUSB3/usbshare/data", 1, 0},
        {"/volume2/data", 0, TLIBC_ERR_ROFS},
        {"/volume9/data", 0, TENV_ERR_VOL_NOT_MOUNTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TLIBCErrSetCode(0);
        EXPECT_EQ(SHAREIVolumeWritable(c.path), c.ret);
        if (c.ret == 0) {
            EXPECT_EQ(TLIBCErrGet(), c.err);
        }
    }
}

TEST_F(ShareSetTest, CreationMakesTheFolderAndOpensItWhereTheKernelDoesNot)
{
    RunChecked({"mkdir", "-m", "0700", "/volume1/kept"});
    struct Case {
        const char* name;
        const char* rule;
        const char* mode;
    } cases[] = {
        {"made", "answer call=syscall req=413 value=0", "511"},
        {"minus", "answer call=syscall req=413 value=-1", "511"},
        {"managed", "", "493"},  // the kernel's: mkdir under the umask
        {"kept", "", "448"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDouble::SetRules({c.rule});
        const std::string path = std::string("/volume1/") + c.name;
        const mode_t old = umask(022);
        const Outcome o = Set(nullptr, c.name, path.c_str());
        umask(old);
        ASSERT_EQ(o.rc, 0) << std::hex << o.err;
        EXPECT_EQ(Mode(path), c.mode);
        EXPECT_EQ(Get(c.name).path, path);
    }
    EXPECT_NE(ReadFile(TENV_SHARE_CONF).find("[made]"), std::string::npos);
    // Permissions of their own: the ACL tool sets the share's defaults.
    ASSERT_EQ(Set(nullptr, "acl", "/volume1/acl", TENV_SHARE_FLAG_ACL).rc, 0);
    ASSERT_EQ(Set("acl", "acl", "/volume1/acl", TENV_SHARE_FLAG_ACL).rc, 0);
    EXPECT_EQ(ToolCalls("tenvacltool"), std::vector<std::string>{"-set-share-default-perm /volume1/acl"});
}

TEST_F(ShareSetTest, AnEncryptedShareGetsItsStoreBesideTheFolder)
{
    ASSERT_EQ(Set(nullptr, "secret", "/volume1/secret", TENV_SHARE_ENC_UNLOCKED).rc, 0);
    EXPECT_EQ(Mode("/volume1/@secret@"), "511");
    EXPECT_TRUE(PathExists("/volume1/secret"));
    EXPECT_EQ(Get("secret").flags & TENV_SHARE_ENC_MASK, TENV_SHARE_ENC_UNLOCKED);
}

TEST_F(ShareSetTest, PluginsSeeTheOldAndNewShareAndTheResult)
{
    ASSERT_EQ(Set("data", "docs", "/volume1/docs").rc, 0);
    ASSERT_EQ(Set(nullptr, "fresh", "/volume1/fresh").rc, 0);
    EXPECT_EQ(Set(nullptr, "fresh", "/volume1/fresh").rc, -1);
    EXPECT_EQ(ReadFile(kPluginLog),
              "--pre [normal data /volume1/data] [normal docs /volume1/docs] 0\n"
              "--post [normal data /volume1/data] [normal docs /volume1/docs] 0\n"
              "--pre [  ] [normal fresh /volume1/fresh] 0\n"
              "--post [  ] [normal fresh /volume1/fresh] 0\n"
              "--pre [  ] [normal fresh /volume1/fresh] 0\n"
              "--post [  ] [normal fresh /volume1/fresh] -1\n");
}

TEST_F(ShareSetTest, ARenameCarriesEverythingThatNamesTheShare)
{
    AddDefault("supportNFS", "yes");
    AddDefault("sdcopy", "yes");
    AddDefault("usbcopy", "yes");
    AddDefault("support_s2s", "yes");
    // No "defshare": the default share is "public".
    WriteFile("/etc/tenvinfo.conf",
              "sdcopyfolder=\"public\"\nusbcopyfolder=\"public\"\nftpanonymousroot=\"PUBLIC\"\n"
              "time_machine_share=\"public\"\n");
    WriteFile("/etc/exports", "/volume1/public\t*(rw,no_root_squash)\n");
    WriteFile("/volume1/public/f", "x");
    ASSERT_EQ(Set("public", "music", "/volume1/music").rc, 0);

    EXPECT_FALSE(PathExists("/volume1/public"));
    EXPECT_EQ(ReadFile("/volume1/music/f"), "x");
    EXPECT_EQ(Get("music").path, "/volume1/music");
    EXPECT_EQ(Get("public").err, TENV_ERR_NO_SHARE);
    const std::string conf = ReadFile(TENV_SHARE_CONF);
    EXPECT_NE(conf.find("[music]"), std::string::npos);
    EXPECT_EQ(conf.find("[public]"), std::string::npos);
    const std::string exports = ReadFile("/etc/exports");
    EXPECT_NE(exports.find("/volume1/music\t*(rw,"), std::string::npos) << exports;
    EXPECT_EQ(exports.find("/volume1/public"), std::string::npos) << exports;
    const std::string info = ReadFile("/etc/tenvinfo.conf");
    for (const char* line : {"sdcopyfolder=\"music\"", "usbcopyfolder=\"music\"", "ftpanonymousroot=\"music\"",
                             "defshare=\"music\"", "time_machine_share=\"music\""}) {
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    }
    char target[256] = {};
    EXPECT_GT(readlink("/var/services/music", target, sizeof(target) - 1), 0);
    EXPECT_EQ(std::string(target), "/volume1/music");
    EXPECT_EQ(ToolCalls("s2s_rmWatchedShare"), std::vector<std::string>{"public /volume1/public 0 0"});
    EXPECT_EQ(ToolCalls("s2s_addWatchedShare"), std::vector<std::string>{"public music /volume1/music 0"});
}

TEST_F(ShareSetTest, NothingMovesWhenTheFolderStays)
{
    AddDefault("supportNFS", "yes");
    AddDefault("support_s2s", "yes");
    WriteFile("/etc/exports", "/volume1/public\t*(rw)\n");
    WriteFile("/etc/tenvinfo.conf", "defshare=\"Other\"\n");
    struct Case {
        const char* oldName;
        const char* name;
    } cases[] = {{"public", "Public"}, {"Public", "pub2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Set(c.oldName, c.name, "/volume1/public");
        ASSERT_EQ(o.rc, 0) << std::hex << o.err;
        EXPECT_EQ(Get(c.name).name, c.name);
        EXPECT_TRUE(PathExists("/volume1/public"));
    }
    EXPECT_EQ(ReadFile("/etc/exports"), "/volume1/public\t*(rw)\n");
    EXPECT_EQ(ReadFile("/etc/tenvinfo.conf"), "defshare=\"Other\"\n");
    EXPECT_TRUE(ToolCalls("s2s_rmWatchedShare").empty());
}

TEST_F(ShareSetTest, AFailedRenamePutsTheOldShareBack)
{
    AddDefault("supportNFS", "yes");
    WriteFile("/etc/exports", "");
    // A file system mounted inside the volume: the rename crosses devices.
    RunChecked({"mkdir", "-p", "/volume1/other"});
    ASSERT_EQ(mount("tmpfs", "/volume1/other", "tmpfs", 0, "size=1m"), 0);
    const Outcome o = Set("data", "moved", "/volume1/other/moved");
    umount("/volume1/other");
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err, TENV_ERR_FOLDER_RENAME);
    EXPECT_EQ(ReadFile("/volume1/data/sub/f"), "payload");
    const Got g = Get("data");
    EXPECT_EQ(g.path, "/volume1/data");
    EXPECT_EQ(g.flags & TENV_SHARE_FLAG_BLOCKED, 0u);
    EXPECT_EQ(Get("moved").err, TENV_ERR_NO_SHARE);
    EXPECT_NE(ReadFile(TENV_SHARE_CONF).find("path=/volume1/data\n"), std::string::npos);
}

TEST_F(ShareSetTest, FileIndexStoppedForTheChangeAndStartedAgain)
{
    qvxtest::FileIndexd daemon;
    WriteConf(Section("data", "/volume1/data") + "\tfileindex=yes\n" + Section("public", "/volume1/public"));
    ASSERT_EQ(Get("data").flags & TENV_SHARE_FLAG_FILEINDEX, TENV_SHARE_FLAG_FILEINDEX);
    qvxtest::FileIndexd::Answer("0");
    // A rewrite that fails (the new path is another share's folder), then one that succeeds.
    EXPECT_EQ(Set("data", "data", "/volume1/public", TENV_SHARE_FLAG_FILEINDEX).err, TENV_ERR_SHARE_CANNOT_MOVE);
    EXPECT_EQ(Set("data", "data", "/volume1/data", TENV_SHARE_FLAG_FILEINDEX).rc, 0);
    EXPECT_EQ(qvxtest::FileIndexd::Requests(), (std::vector<std::string>{"1 data", "0 data", "1 data", "0 data"}));
}

TEST_F(ShareSetTest, WriteCacheOffOnParityArraysOnly)
{
    struct Case {
        const char* level;
        bool usbModel;
        std::string want;
    } cases[] = {
        {"level=1", false, ""},
        {"level=5", false, "0\n"},
        {"level=6", false, "0\n"},
        {"level=5", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level) + (c.usbModel ? " usb" : ""));
        unlink("/sys/block/md2/md/writebio");
        qvxtest::MdSim::Array(2, {c.level});
        WriteFile("/etc.defaults/tenvinfo.conf", c.usbModel ? "support_usb_volume=\"yes\"\n" : "");
        EXPECT_EQ(SHAREIWriteBioDisable("/volume1/data"), 0);
        EXPECT_EQ(PathExists("/sys/block/md2/md/writebio") ? ReadFile("/sys/block/md2/md/writebio") : "", c.want);
    }
    WriteFile("/etc.defaults/tenvinfo.conf", "");
    EXPECT_EQ(SHAREIWriteBioDisable("/elsewhere/data"), -1);
}

TEST_F(ShareSetTest, BackupLinksFollowTheWatchedFolder)
{
    TENV_SHARE plain = Template("docs", "/volume1/docs");
    TENV_SHARE moved = Template("docs2", "/volume2/docs2");
    TENV_SHARE enc = Template("vault", "/volume1/vault");
    enc.flags = TENV_SHARE_ENC_UNLOCKED;
    TENV_SHARE encMoved = Template("vault", "/volume2/vault");
    encMoved.flags = TENV_SHARE_ENC_UNLOCKED;
    TENV_SHARE encAuto = enc;
    encAuto.flags |= TENV_SHARE_FLAG_AUTODECRYPT;
    struct Case {
        const char* what;
        const TENV_SHARE* old;
        const TENV_SHARE* neu;
        std::vector<std::string> rm, add, sync;
    } cases[] = {
        {"same folder, same unlock", &plain, &plain, {}, {}, {}},
        {"same folder, unlock changed", &enc, &encAuto, {}, {}, {"vault"}},
        {"moved", &plain, &moved, {"docs /volume1/docs 0 0"}, {"docs docs2 /volume2/docs2 0"}, {}},
        {"encrypted moved", &enc, &encMoved, {"vault /volume1/vault 1 0"}, {"vault vault /volume2/vault 1"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAppliance();
        AddDefault("support_s2s", "yes");
        EXPECT_EQ(TENVBackupS2SWatchedShareUpdate(c.old, c.neu), 0);
        EXPECT_EQ(ToolCalls("s2s_rmWatchedShare"), c.rm);
        EXPECT_EQ(ToolCalls("s2s_addWatchedShare"), c.add);
        EXPECT_EQ(ToolCalls("s2s_syncShareRealtimeTask"), c.sync);
    }
    ResetAppliance();
    AddDefault("support_s2s", "yes");
    EXPECT_EQ(TENVBackupS2SWatchedShareDelete(&enc), 0);
    EXPECT_EQ(ToolCalls("s2s_rmWatchedShare"), std::vector<std::string>{"vault /volume1/vault 1 1"});

    // A tool that fails fails the call; without the backup service nothing runs.
    SetToolAnswer("s2s_rmWatchedShare", "", 1);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVBackupS2SWatchedShareUpdate(&plain, &moved), -1);
    EXPECT_EQ(TENVBackupS2SWatchedShareDelete(&plain), -1);
    EXPECT_TRUE(ToolCalls("s2s_addWatchedShare").empty());
    WriteFile("/etc.defaults/tenvinfo.conf", "support_s2s=\"no\"\n");
    EXPECT_EQ(TENVBackupS2SWatchedShareUpdate(&plain, &moved), 0);
    EXPECT_EQ(TENVBackupS2SWatchedShareDelete(&plain), 0);
    EXPECT_EQ(ToolCalls("s2s_rmWatchedShare").size(), 3u);
    EXPECT_EQ(TENVBackupS2SWatchedShareUpdate(nullptr, &plain), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

// A second internal volume of 16 MiB, ext4, at /volume2.
class ShareSetMoveTest : public ShareSetTest {
protected:
    void SetUp() override
    {
        ShareSetTest::SetUp();
        MapVolume2();
        const std::string image = "/tmp/volume2.img";
        ASSERT_TRUE(qvxtest::MakeImage(image, 16 << 20, "ext4"));
        ASSERT_TRUE(dev_.Attach(image, "/dev/md4"));
        ASSERT_TRUE(dev_.Mount("/volume2"));
    }
    void TearDown() override
    {
        umount("/volume2");
        ShareSetTest::TearDown();
    }
    qvxtest::LoopDevice dev_;
};

TEST_F(ShareSetMoveTest, TheFolderMovesThroughTheNewVolumesStaging)
{
    AddDefault("supportNFS", "yes");
    WriteFile("/etc/exports", "/volume1/data\t*(rw)\n");
    const Outcome o = Set("data", "data", "/volume2/data");
    ASSERT_EQ(o.rc, 0) << std::hex << o.err;
    EXPECT_EQ(ReadFile("/volume2/data/sub/f"), "payload");
    EXPECT_FALSE(PathExists("/volume1/data"));
    EXPECT_FALSE(PathExists("/volume2/@tmp/data"));
    const Got g = Get("data");
    EXPECT_EQ(g.path, "/volume2/data");
    EXPECT_EQ(g.flags & TENV_SHARE_FLAG_BLOCKED, 0u);
    EXPECT_NE(ReadFile("/etc/exports").find("/volume2/data\t"), std::string::npos);
}

TEST_F(ShareSetMoveTest, AFailedCopyLeavesTheShareWhereItWas)
{
    // More than the new volume holds.
    const std::string big(24 << 20, 'x');
    WriteFile("/volume1/data/big", big);
    const Outcome o = Set("data", "moved", "/volume2/moved");
    EXPECT_EQ(o.rc, -1);
    EXPECT_NE(o.err, 0);
    EXPECT_EQ(ReadFile("/volume1/data/sub/f"), "payload");
    EXPECT_EQ(ReadFile("/volume1/data/big").size(), big.size());
    EXPECT_FALSE(PathExists("/volume2/@tmp/moved"));
    EXPECT_FALSE(PathExists("/volume2/moved"));
    const Got g = Get("data");
    EXPECT_EQ(g.path, "/volume1/data");
    EXPECT_EQ(g.flags & TENV_SHARE_FLAG_BLOCKED, 0u);
    EXPECT_EQ(Get("moved").err, TENV_ERR_NO_SHARE);
    const std::string conf = ReadFile(TENV_SHARE_CONF);
    EXPECT_NE(conf.find("\tpath=/volume1/data\n"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("forbidden"), std::string::npos) << conf;
}

TEST(ShareEncryptionPath, TheStoreLiesBesideTheFolder)
{
    TENV_SHARE share{};
    auto req = std::make_unique<TENV_SHARE_ENC_REQ>();
    share.szPath = const_cast<char*>("/volume1/secret");
    req->pTarget = &share;
    EXPECT_EQ(TENVShareEncryptionAction(TENV_SHARE_ENC_PATH, req.get()), 0);
    EXPECT_STREQ(req->szStorePath, "/volume1/@secret@");
    EXPECT_EQ(TENVShareEncryptionAction(TENV_SHARE_ENC_PATH, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    req->pTarget = nullptr;
    EXPECT_EQ(TENVShareEncryptionPathGet(req.get()), -1);
}

}  // namespace
