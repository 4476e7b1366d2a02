// Setting a share: the checks made before anything changes, creation, a
// rewrite's side effects on everything that names the share, the undo of a
// failed rewrite, the write-cache switch of parity arrays and the backup
// links.
//
// The shares live on the appliance's /volume1; a second internal volume is
// a real ext4 image at /volume2 (or a read-only tmpfs), described in the
// space map.
#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/err.h"
#include "fileindexd.h"
#include "name_flipper.h"
#include "kdouble.h"
#include "loopdev.h"
#include "md.h"
#include "qvx/copy_text.h"
#include "shares/s2s.h"
#include "shares/share_encryption.h"
#include "shares/share_move.h"
#include "shares/share_set.h"
#include "plugin_hold.h"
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
    static std::string Mode(const std::string& path)
    {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? std::to_string(st.st_mode & 07777) : "none";
    }

    // Encrypted shares. The management software writes the key file with
    // the passphrase itself before a plain share is converted.
    static constexpr const char* kPass = "pa55-Phrase";
    static void WriteKey(const char* name)
    {
        auto req = std::make_unique<TENV_SHARE_ENC_REQ>();
        qvx::CopyText(req->szName, name);
        qvx::CopyText(req->szPassphrase, kPass);
        req->keyFileMode = TENV_SHARE_KEYFILE_PASSPHRASE;
        req->lenKey = 32;
        ASSERT_EQ(TENVShareEncryptionAction(TENV_SHARE_ENC_KEY_WRAP, req.get()), 0);
    }
    // Lock (1) or unlock (2) of a share read by name, which stores its state.
    static int LockAction(int action, const char* name)
    {
        auto req = std::make_unique<TENV_SHARE_ENC_REQ>();
        qvx::CopyText(req->szName, name);
        qvx::CopyText(req->szPassphrase, kPass);
        req->keyFileMode = TENV_SHARE_KEYFILE_AUTO;
        return TENVShareEncryptionAction(action, req.get());
    }
    static std::string KeyFile(const std::string& name) { return TENV_SHARE_ENC_KEY_DIR "/" + name; }
    static bool Mounted(const std::string& path)
    {
        return ReadFile("/proc/self/mounts").find(" " + path + " ") != std::string::npos;
    }
    // The names in a folder holding the text.
    static std::vector<std::string> EntriesWith(const std::string& dir, const std::string& text)
    {
        std::vector<std::string> out;
        if (DIR* d = opendir(dir.c_str())) {
            while (const dirent* e = readdir(d)) {
                if (std::string(e->d_name).find(text) != std::string::npos) {
                    out.push_back(e->d_name);
                }
            }
            closedir(d);
        }
        return out;
    }
    // A plain share back as it was before a conversion failed: record, data,
    // folder; no view, store, key file or set-aside folder left.
    static void ExpectPlainShare(const std::string& name, const std::string& path, const std::string& file)
    {
        const Got g = Get(name.c_str());
        EXPECT_EQ(g.path, path);
        EXPECT_EQ(g.flags & 0xF, 0u);
        EXPECT_EQ(ReadFile(path + "/" + file), "payload");
        EXPECT_FALSE(Mounted(path));
        const std::string volume = path.substr(0, path.rfind('/'));
        EXPECT_FALSE(PathExists(volume + "/@" + name + "@"));
        EXPECT_TRUE(EntriesWith(volume, "_bkp").empty());
        EXPECT_TRUE(EntriesWith(volume + "/@tmp", name).empty());
        EXPECT_FALSE(PathExists(KeyFile(name)));
        EXPECT_TRUE(EntriesWith(TENV_SHARE_ENC_KEY_DIR, name + "@").empty());
        const std::string conf = ReadFile(TENV_SHARE_CONF);
        EXPECT_EQ(conf.find("forbidden"), std::string::npos) << conf;
        EXPECT_EQ(conf.find("encryption"), std::string::npos) << conf;
    }
    // The views mounted at a path.
    static int MountsAt(const std::string& path)
    {
        const std::string mounts = ReadFile("/proc/self/mounts");
        int n = 0;
        for (size_t at = mounts.find(" " + path + " "); at != std::string::npos;
             at = mounts.find(" " + path + " ", at + 1)) {
            ++n;
        }
        return n;
    }

    // What a restart leaves of a share: no view mounted, the cache dropped.
    static void Restart(const std::string& path)
    {
        while (MountsAt(path) > 0 && umount2(path.c_str(), MNT_DETACH) == 0) {
        }
        unlink(TENV_SHARE_DB_FILE);
    }

    // An unlocked share named n at /volume1/n, its clear view mounted there
    // (the sim's view is the store bound at the path) holding sub/f.
    static void MakeUnlocked(const std::string& n, const std::string& in = "/volume1")
    {
        const std::string path = in + "/" + n;
        ASSERT_EQ(Set(nullptr, n.c_str(), path.c_str(), TENV_SHARE_ENC_UNLOCKED).rc, 0);
        WriteKey(n.c_str());
        RunChecked({"mount", "--bind", in + "/@" + n + "@", path});
        WriteFile(path + "/sub/f", "payload");
    }

    // The files named f that uid 1001 can read below the volumes.
    static std::vector<std::string> ReadableByAUser()
    {
        const auto r = Run({"setpriv", "--reuid=1001", "--regid=100", "--clear-groups", "find", "/volume1", "/volume2",
                            "-name", "f", "-readable"});
        std::vector<std::string> out;
        for (size_t at = 0, nl; at < r.out.size(); at = nl + 1) {
            nl = r.out.find('\n', at);
            nl = nl == std::string::npos ? r.out.size() : nl;
            if (nl > at) {
                out.push_back(r.out.substr(at, nl - at));
            }
        }
        return out;
    }

    // Whether the encrypted share n (store beside in/n) is locked with its store
    // and key whole, and opens: lock, unlock show its data.
    static void ExpectLockedWhole(const std::string& n, const std::string& in = "/volume1")
    {
        EXPECT_EQ(Get(n.c_str()).flags & (TENV_SHARE_ENC_MASK | TENV_SHARE_FLAG_BLOCKED), TENV_SHARE_ENC_LOCKED);
        EXPECT_EQ(ReadFile(in + "/@" + n + "@/sub/f"), "payload");
        EXPECT_TRUE(PathExists(KeyFile(n)));
        EXPECT_EQ(LockAction(TENV_SHARE_ENC_UNLOCK, n.c_str()), 0) << std::hex << TLIBCErrGet();
        EXPECT_EQ(ReadFile(in + "/" + n + "/sub/f"), "payload");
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
        // Another share's folder is never moved onto; a volume's own folder
        // (which holds them all) is no share's.
        {"data", "data", "/volume1/public", 0, "", TENV_ERR_SHARE_CANNOT_MOVE},
        {"data", "data", "/volume1", 0, "", TLIBC_ERR_BAD_PARAM},
        // A rename on the volume needs a free new path in an existing folder.
        {"public", "public", "/volume1/data/sub", 0, "", TENV_ERR_SHARE_CANNOT_MOVE},
        {"public", "public", "/volume1/nowhere/public", 0, "", TENV_ERR_SHARE_CANNOT_MOVE},
        // A record that would no longer match its data: a plain share marked
        // locked, a locked one marked plain; the mounted view of an unlocked
        // share does not move.
        {"data", "data", "/volume1/data", TENV_SHARE_ENC_LOCKED, "", TLIBC_ERR_OPERATION},
        {"shut", "shut", "/volume1/shut", 0, "", TLIBC_ERR_OPERATION},
        {"vault", "vault", "/volume1/vault2", TENV_SHARE_ENC_UNLOCKED, "", TENV_ERR_SHARE_CANNOT_MOVE},
    };
    WriteConf(Section("public", "/volume1/public") + Section("data", "/volume1/data") +
              Section("vault", "/volume1/vault", "\tencryption=yes\n") +
              Section("shut", "/volume1/shut", "\tencryption=show\n"));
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
    RunChecked({"mkdir", "-m", "0700", "/volume1/kept", "/volume1/mine"});
    struct Case {
        const char* name;
        const char* rule;
        const char* mode;
    } cases[] = {
        {"made", "answer call=syscall req=413 value=0", "511"},
        {"minus", "answer call=syscall req=413 value=-1", "511"},
        {"managed", "", "493"},  // the kernel's: mkdir under the umask
        {"kept", "", "448"},
        // A folder that stood there keeps the mode its owner gave it.
        {"mine", "answer call=syscall req=413 value=0", "448"},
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
    // On the share's folder, held.
    const std::vector<std::string> calls = ToolCalls("tenvacltool");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("-set-share-default-perm /proc/", 0), 0u) << calls[0];
    EXPECT_EQ(ToolRecords("tenvacltool", "names"), std::vector<std::string>{PathId("/volume1/acl")});
}

// A volume's own folder and the system's "@" folders are no share's: a new
// share there is refused and the folder keeps its mode, even where the
// kernel would have the share's folder open to all.
TEST_F(ShareSetTest, NoShareAtAVolumesFolderOrASystemFolder)
{
    RunChecked({"mkdir", "-m", "0700", "/volume1/@appstore", "/volume1/@appstore/app"});
    ASSERT_EQ(0, symlink("/volume1/@appstore", "/volume1/store"));
    KDouble::SetRules({"answer call=syscall req=413 value=0"});
    struct Case {
        const char* path;
        const char* mode;  // before and after ("none": not there)
    } cases[] = {
        {"/volume1", "493"},       {"/volume1/@appstore", "448"},
        {"/volume1/@tmp", "none"}, {"/volume1/@appstore/app", "448"},
        {"/volume1/store", "448"},
    };
    const std::string conf = ReadFile(TENV_SHARE_CONF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome o = Set(nullptr, "new", c.path);
        EXPECT_EQ(o.rc, -1);
        EXPECT_EQ(o.err, TLIBC_ERR_BAD_PARAM);
        EXPECT_EQ(Mode(c.path), c.mode);
    }
    EXPECT_EQ(ReadFile(TENV_SHARE_CONF), conf);
    // Nor does a share move there.
    EXPECT_EQ(Set("data", "data", "/volume1/@tmp").err, TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(ReadFile(TENV_SHARE_CONF), conf);
}

TEST_F(ShareSetTest, AnEncryptedShareGetsItsStoreBesideTheFolder)
{
    ASSERT_EQ(Set(nullptr, "secret", "/volume1/secret", TENV_SHARE_ENC_UNLOCKED).rc, 0);
    EXPECT_EQ(Mode("/volume1/@secret@"), "511");
    EXPECT_TRUE(PathExists("/volume1/secret"));
    EXPECT_EQ(Get("secret").flags & TENV_SHARE_ENC_MASK, TENV_SHARE_ENC_UNLOCKED);
    // A link at the store's name, off the volume or on it, is no store: the
    // creation is refused and the folder it leads to keeps its mode.
    struct Case {
        const char* name;
        const char* victim;
    } cases[] = {{"vault", "/tmp/victim"}, {"safe", "/volume1/victim"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.victim);
        const std::string store = std::string("/volume1/@") + c.name + "@";
        ASSERT_EQ(0, mkdir(c.victim, 0700));
        ASSERT_EQ(0, symlink(c.victim, store.c_str()));
        const Outcome o = Set(nullptr, c.name, ("/volume1/" + std::string(c.name)).c_str(), TENV_SHARE_ENC_UNLOCKED);
        EXPECT_EQ(o.rc, -1);
        EXPECT_EQ(o.err, TLIBC_ERR_BAD_PARAM);
        EXPECT_EQ(Mode(c.victim), "448");
        ASSERT_EQ(0, unlink(store.c_str()));
        ASSERT_EQ(0, rmdir(c.victim));
    }
}

TEST_F(ShareSetTest, APlainShareBecomesEncryptedWithItsDataInTheClearView)
{
    // The longest name the store takes.
    const std::string longest(142, 'n');
    WriteFile("/volume1/data/sub/" + longest, "edge");
    WriteFile("/volume1/public/f", "payload");
    struct Case {
        const char* name;
        const char* file;
        unsigned flags;
        std::string key;  // the key file's size
    } cases[] = {
        {"data", "sub/f", TENV_SHARE_ENC_UNLOCKED, std::string(64, 'k')},
        {"public", "f", TENV_SHARE_ENC_UNLOCKED | TENV_SHARE_FLAG_AUTODECRYPT, std::string(32, 'k')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteKey(c.name);
        const std::string path = std::string("/volume1/") + c.name;
        const Outcome o = Set(c.name, c.name, path.c_str(), c.flags);
        ASSERT_EQ(o.rc, 0) << std::hex << o.err;
        const Got g = Get(c.name);
        EXPECT_EQ(g.flags & 0xF, c.flags);
        EXPECT_TRUE(Mounted(path));
        EXPECT_EQ(ReadFile(path + "/" + c.file), "payload");
        EXPECT_EQ(ReadFile("/volume1/@" + std::string(c.name) + "@/" + c.file), "payload");
        EXPECT_TRUE(EntriesWith("/volume1", "_bkp").empty());
        EXPECT_TRUE(EntriesWith("/volume1/@tmp", "_bkp").empty());
        EXPECT_EQ(ReadFile(KeyFile(c.name)).size(), c.key.size());
    }
    EXPECT_EQ(ReadFile("/volume1/data/sub/" + longest), "edge");
    // The store and the folder go to the mount program as the folders held.
    EXPECT_EQ(ToolArgvs("mount.ecryptfs").at(0).at(0).rfind("/proc/self/fd/", 0), 0U);
    for (const std::string& call : ToolCallOrder()) {
        EXPECT_EQ(call.find(kPass), std::string::npos) << call;
    }
    EXPECT_EQ(SyslogText().find(kPass), std::string::npos);
}

// A name the store cannot take refuses the conversion before anything
// changes, with an event naming it.
TEST_F(ShareSetTest, ANameTooLongForTheStoreRefusesTheConversion)
{
    const std::string name(143, 'n');
    struct Case {
        const char* what;
        bool dir;
        uint32_t event;
    } cases[] = {{"file", false, 0x11800D15}, {"directory", true, 0x11800D14}};
    WriteKey("data");
    const std::string conf = ReadFile(TENV_SHARE_CONF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = "/volume1/data/sub/" + name;
        if (c.dir) {
            RunChecked({"mkdir", path});
        } else {
            WriteFile(path, "x");
        }
        const Outcome o = Set("data", "data", "/volume1/data", TENV_SHARE_ENC_UNLOCKED);
        EXPECT_EQ(o.rc, -1);
        EXPECT_EQ(o.err, 0xC300);
        const std::string log = ReadFile("/var/log/tenvsys.log");
        const char code[4] = {static_cast<char>(c.event), static_cast<char>(c.event >> 8),
                              static_cast<char>(c.event >> 16), static_cast<char>(c.event >> 24)};
        EXPECT_NE(log.find(std::string(code, 4)), std::string::npos);
        EXPECT_NE(log.find(path), std::string::npos);
        EXPECT_EQ(ReadFile(TENV_SHARE_CONF), conf);
        EXPECT_EQ(ReadFile("/volume1/data/sub/f"), "payload");
        EXPECT_TRUE(PathExists(KeyFile("data")));
        EXPECT_TRUE(EntriesWith("/volume1", "data").size() == 1);
        RunChecked({"rm", "-rf", path});
    }
    EXPECT_TRUE(ToolCalls("mount.ecryptfs").empty());
}

// A conversion that fails before the data is in the store puts the plain
// share back as it was.
TEST_F(ShareSetTest, AFailedConversionPutsThePlainShareBack)
{
    struct Case {
        const char* what;
        bool key;
        bool mountFails;
        int err;
    } cases[] = {
        {"the mount fails", true, true, 0x2A00},
        {"no key file", false, false, 0xA900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.key) {
            WriteKey("data");
        }
        if (c.mountFails) {
            SetToolAnswer("mount.ecryptfs", "", 1);
        }
        const Outcome o = Set("data", "data", "/volume1/data", TENV_SHARE_ENC_UNLOCKED);
        EXPECT_EQ(o.rc, -1);
        EXPECT_EQ(o.err, c.err);
        ExpectPlainShare("data", "/volume1/data", "sub/f");
        RunChecked({"rm", "-rf", "/.qvx-sim/answers/mount.ecryptfs"});
    }
}

// A setter that changes part of a share (the recycle switch, the lock state
// an unlock stores) while another writer stores a change of its own: the
// other writer, a "share_set" plug-in that edits the configuration under the
// share lock, runs after the setter read the share and before it stores.
// Both changes are kept.
TEST_F(ShareSetTest, APartialSetterKeepsAnotherWritersChange)
{
    struct Case {
        const char* name;
        std::function<int()> set;
        unsigned flags;  // the setter's change, kept
    } cases[] = {
        {"data", [] { return TENVShareRecycleStatusSet("data", 1); }, TENV_SHARE_FLAG_RECYCLE},
        {"shut", [] { return LockAction(TENV_SHARE_ENC_UNLOCK, "shut"); }, TENV_SHARE_ENC_UNLOCKED},
    };
    // The first run only: the setter's own, before its store.
    WriteFile("/usr/libexec/share_set/other",
              "#!/bin/sh\n"
              "if [ \"$1\" = --sdk-mod-ver ]; then echo 2.0; exit 0; fi\n"
              "[ \"$1\" = --pre ] && mkdir /tmp/other.claimed 2>/dev/null || exit 0\n"
              "exec flock -x -w 5 /tmp/lock/lock_smb sed -i \"/^\\[$SHARE_NAME\\]\\$/a\\\\\\\\tcomment=the other's\" " +
                  std::string(TENV_SHARE_CONF) + "\n",
              0755);
    RunChecked({"mkdir", "-p", "/volume1/@shut@"});
    auto req = std::make_unique<TENV_SHARE_ENC_REQ>();
    qvx::CopyText(req->szName, "shut");
    qvx::CopyText(req->szPassphrase, kPass);
    req->keyFileMode = TENV_SHARE_KEYFILE_VERIFIER;
    ASSERT_EQ(TENVShareEncryptionAction(TENV_SHARE_ENC_KEY_WRAP, req.get()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConf(Section("data", "/volume1/data") + Section("shut", "/volume1/shut", "\tencryption=show\n"));
        RunChecked({"rm", "-rf", "/tmp/other.claimed"});
        EXPECT_EQ(c.set(), 0) << std::hex << TLIBCErrGet();
        EXPECT_TRUE(PathExists("/tmp/other.claimed"));
        const Got g = Get(c.name);
        EXPECT_EQ(g.comment, "the other's");
        EXPECT_EQ(g.flags & c.flags, c.flags);
    }
}

// A second administrator changes the share's encryption state between the
// setter's look-up and its act (the setter's "pre" plug-in holds it): the
// setter's checks hold for the share as it stands under the lock, and a
// change they refuse there changes nothing: the store, the view and the
// record stay as the other left them.
TEST_F(ShareSetTest, TheChecksHoldForTheShareAsItStandsWhenTheSetterActs)
{
    struct Case {
        const char* what;
        unsigned before;                 // the share's state when the setter reads it
        std::function<int()> meanwhile;  // the other administrator
        const char* path;                // the setter's new path
        unsigned flags;                  // the setter's new state
        int code;
        unsigned after;  // the share's state afterwards
    } cases[] = {
        {"a locked share moved while it is unlocked", TENV_SHARE_ENC_LOCKED,
         [] { return LockAction(TENV_SHARE_ENC_UNLOCK, "data"); }, "/volume1/moved", TENV_SHARE_ENC_LOCKED,
         TENV_ERR_SHARE_CANNOT_MOVE, TENV_SHARE_ENC_UNLOCKED},
        {"a plain share renamed while it is encrypted and locked", 0,
         [] {
             return Set("data", "data", "/volume1/data", TENV_SHARE_ENC_UNLOCKED).rc == 0
                        ? LockAction(TENV_SHARE_ENC_LOCK, "data")
                        : 1;
         },
         "/volume1/data", 0, TLIBC_ERR_OPERATION, TENV_SHARE_ENC_LOCKED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        WriteKey("data");
        if (c.before != 0) {
            ASSERT_EQ(Set("data", "data", "/volume1/data", TENV_SHARE_ENC_UNLOCKED).rc, 0);
            ASSERT_EQ(LockAction(TENV_SHARE_ENC_LOCK, "data"), 0);
        }
        Outcome o{};
        o.rc = qvxtest::WhileHeldAtPre(
            "share_set",
            [&] {
                o = Set("data", "data", c.path, c.flags);
                return o.rc;
            },
            c.meanwhile);
        EXPECT_EQ(o.rc, -1);
        EXPECT_EQ(o.err, c.code);
        const Got g = Get("data");
        EXPECT_EQ(g.path, "/volume1/data");
        EXPECT_EQ(g.flags & TENV_SHARE_ENC_MASK, c.after);
        EXPECT_EQ(Mounted("/volume1/data"), c.after == TENV_SHARE_ENC_UNLOCKED);
        EXPECT_EQ(ReadFile("/volume1/@data@/sub/f"), "payload");
        EXPECT_FALSE(PathExists("/volume1/moved"));
        EXPECT_FALSE(PathExists("/volume1/@moved@"));
    }
}

// A lock or an unlock of a share read by name, held by its "pre" plug-in
// while a second administrator renames the share (and moves a locked one):
// the name is gone when it acts, so nothing is unmounted, mounted or made,
// and the renamed share keeps its state, view, store and key.
TEST_F(ShareSetTest, ALockOrUnlockActsOnTheShareAsItStandsWhenItActs)
{
    struct Case {
        const char* what;
        int action;
        unsigned state;  // the share's, before and after
        const char* path;
    } cases[] = {
        {"a lock while the share is renamed", TENV_SHARE_ENC_LOCK, TENV_SHARE_ENC_UNLOCKED, "/volume1/data"},
        {"an unlock while the share is renamed and moved", TENV_SHARE_ENC_UNLOCK, TENV_SHARE_ENC_LOCKED,
         "/volume1/docs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        WriteKey("data");
        ASSERT_EQ(Set("data", "data", "/volume1/data", TENV_SHARE_ENC_UNLOCKED).rc, 0);
        if (c.state == TENV_SHARE_ENC_LOCKED) {
            ASSERT_EQ(LockAction(TENV_SHARE_ENC_LOCK, "data"), 0);
        }
        int err = 0;
        const int rc = qvxtest::WhileHeldAtPre(
            "share_encryption_action",
            [&] {
                const int r = LockAction(c.action, "data");
                err = TLIBCErrGet();
                return r;
            },
            [&] { return Set("data", "docs", c.path, c.state).rc; });
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(err, TENV_ERR_NO_SHARE);
        const Got g = Get("docs");
        EXPECT_EQ(g.path, c.path);
        EXPECT_EQ(g.flags & TENV_SHARE_ENC_MASK, c.state);
        EXPECT_EQ(Mounted(c.path), c.state == TENV_SHARE_ENC_UNLOCKED);
        const std::string path = c.path;
        EXPECT_EQ(ReadFile("/volume1/@" + path.substr(9) + "@/sub/f"), "payload");
        if (c.state == TENV_SHARE_ENC_UNLOCKED) {
            EXPECT_EQ(ReadFile("/volume1/data/sub/f"), "payload");
        } else {
            EXPECT_FALSE(PathExists("/volume1/data"));
            EXPECT_FALSE(PathExists("/volume1/@data@"));
        }
        EXPECT_FALSE(PathExists(KeyFile("data")));
        EXPECT_TRUE(PathExists(KeyFile("docs")));
    }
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

// A share whose store runs out of room while the data is copied in goes
// back: the view unmounted, the partial store removed, the folder in place.
TEST_F(ShareSetMoveTest, AConversionOutOfRoomPutsThePlainShareBack)
{
    WriteConf(Section("big", "/volume2/big"));
    WriteFile("/volume2/big/f", "payload");
    WriteFile("/volume2/big/fill", std::string(9 << 20, 'x'));
    WriteKey("big");
    const Outcome o = Set("big", "big", "/volume2/big", TENV_SHARE_ENC_UNLOCKED);
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(UmountCalls(), std::vector<std::string>{"-fk <held>/big"});
    ExpectPlainShare("big", "/volume2/big", "f");
    EXPECT_EQ(ReadFile("/volume2/big/fill").size(), size_t{9 << 20});
}

// An unlocked share becomes plain: the clear copy replaces the store, on its
// volume or on another, and the key files go.
TEST_F(ShareSetMoveTest, AnEncryptedShareBecomesPlainOnItsVolumeOrAnother)
{
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {{"one", "/volume1/one"}, {"two", "/volume2/two"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string name = c.name;
        const std::string old = "/volume1/" + name;
        ASSERT_EQ(Set(nullptr, c.name, old.c_str(), TENV_SHARE_ENC_UNLOCKED).rc, 0);
        WriteKey(c.name);
        RunChecked({"mount", "--bind", "/volume1/@" + name + "@", old});
        WriteFile(old + "/sub/f", "payload");
        const Outcome o = Set(c.name, c.name, c.path);
        ASSERT_EQ(o.rc, 0) << std::hex << o.err;
        ExpectPlainShare(c.name, c.path, "sub/f");
        EXPECT_FALSE(PathExists("/volume1/@" + name + "@"));
        EXPECT_EQ(PathExists(old), old == c.path);
    }
}

// A user of a share open to all renames another user's folder to the name a
// share moves to: before the move, while its data is copied, or never. That
// folder is not the move's to replace: it stays whole, and the share stays
// whole at its old path (its staged copy cleared) or moves. Operations 1 then
// 2 (then 4 where 2 fails), and the setter.
std::function<void()> gWhileCopying;
void WhileCopying(uint64_t, uint64_t)
{
    if (gWhileCopying) {
        std::function<void()> once = std::move(gWhileCopying);
        gWhileCopying = nullptr;
        once();
    }
}

TEST_F(ShareSetMoveTest, AFolderAUserRenamedToTheTargetIsNotReplaced)
{
    enum class When { kNever, kBefore, kDuringTheCopy };
    enum class Call { kSteps, kSetter };
    const char* const target = "/volume2/pub/x";
    for (Call call : {Call::kSteps, Call::kSetter}) {
        for (When when : {When::kBefore, When::kDuringTheCopy, When::kNever}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(call)) + " " + std::to_string(static_cast<int>(when)));
            RunChecked({"rm", "-rf", "/volume2/pub", "/volume2/@tmp", "/volume1/data"});
            RunChecked({"mkdir", "-m", "0777", "/volume2/pub"});
            WriteFile("/volume1/data/sub/f", "payload");
            WriteConf(Section("public", "/volume1/public") + Section("data", "/volume1/data"));
            WriteFile("/volume2/pub/other/f", "theirs");
            RunChecked({"chown", "-R", "1002:100", "/volume2/pub/other"});
            const auto renameOther = [target] {
                EXPECT_EQ(AsUser(1001, [target] { return rename("/volume2/pub/other", target) == 0 ? 0 : 1; }), 0);
            };
            if (when == When::kBefore) {
                renameOther();
            }
            gWhileCopying = when == When::kDuringTheCopy ? std::function<void()>(renameOther) : nullptr;
            TENV_COPY_OPT opt{};
            opt.pfnProgress = WhileCopying;
            TLIBCErrSetCode(0);
            int rc;
            if (call == Call::kSteps) {
                rc = TENVShareMove("/volume1/data", target, TENV_SHARE_MOVE_COPY_TMP, &opt);
                ASSERT_EQ(rc, 0) << std::hex << TLIBCErrGet();
                rc = TENVShareMove("/volume1/data", target, TENV_SHARE_MOVE_FROM_TMP, nullptr);
                if (rc != 0) {
                    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_FOLDER_REMOVE);
                    EXPECT_EQ(TENVShareMove("/volume1/data", target, TENV_SHARE_MOVE_CLEAN_TMP, nullptr), 0);
                }
            } else {
                TENV_SHARE t = Template("data", target);
                rc = TENVShareSet("data", &t, &opt);
            }
            gWhileCopying = nullptr;
            EXPECT_FALSE(PathExists("/volume2/@tmp/data"));
            EXPECT_FALSE(PathExists("/volume2/@tmp/x"));
            if (when == When::kNever) {
                EXPECT_EQ(rc, 0) << std::hex << TLIBCErrGet();
                EXPECT_EQ(ReadFile(std::string(target) + "/sub/f"), "payload");
                EXPECT_FALSE(PathExists("/volume1/data"));
                EXPECT_EQ(ReadFile("/volume2/pub/other/f"), "theirs");
                continue;
            }
            EXPECT_EQ(rc, -1);
            EXPECT_FALSE(PathExists(std::string(target) + "/sub"));
            EXPECT_EQ(ReadFile(std::string(target) + "/f"), "theirs");
            EXPECT_EQ(ReadFile("/volume1/data/sub/f"), "payload");
            if (call == Call::kSetter) {
                EXPECT_EQ(Get("data").path, "/volume1/data");
                EXPECT_EQ(Get("data").flags & TENV_SHARE_FLAG_BLOCKED, 0u);
            }
        }
    }
}

// A decryption cut at each of its steps, on its volume or to another: the
// copy, the unmount, the copy going in, smb.conf's copy and the store's
// removal. After a restart the share is plain with its data, or recorded
// encrypted, and then it locks, unlocks showing its data, and a repeated
// decryption ends plain. At no cut can a user read a clear copy outside
// the store (which reads clear only in the sim).
TEST_F(ShareSetMoveTest, ADecryptionCutAtEachStepLeavesAShareThatOpens)
{
    const std::string umount = "/bin/umount";
    struct Case {
        std::string name;
        std::string to;    // the new path's folder
        std::string rule;  // "": the unmount's tool kills its caller once done
    } cases[] = {
        {"c1", "/volume1", "kill call=open path=/volume1/@tmp/.decrypt-c1.*/c1/sub/f"},
        {"c2", "/volume1", ""},
        {"c3", "/volume1", "kill call=rename path=/volume1/c3"},
        {"c4", "/volume1", "kill call=open path=" TENV_SHARE_CONF "* at=2"},
        {"c5", "/volume1", "kill call=rename path=/volume1/@tmp/@c5@*"},
        {"c6", "/volume2", "kill call=open path=/volume2/@tmp/.decrypt-c6.*/c6/sub/f"},
        {"c7", "/volume2", "kill call=rename path=/volume2/c7"},
        {"c8", "/volume2", "kill call=open path=" TENV_SHARE_CONF "* at=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.rule);
        MakeUnlocked(c.name);
        const std::string old = "/volume1/" + c.name, path = c.to + "/" + c.name;
        if (c.rule.empty()) {
            ASSERT_EQ(rename(umount.c_str(), (umount + ".real").c_str()), 0);
            ASSERT_TRUE(WriteFile(
                umount, "#!/bin/bash\nFAKE_NAME=umount " + umount + ".real \"$@\" || exit\nkill -KILL $PPID\n", 0755));
        } else {
            KDouble::AddRule(c.rule);
        }
        EXPECT_EQ(InChild([&c, &path] { return Set(c.name.c_str(), c.name.c_str(), path.c_str()).rc; }), 128 + SIGKILL);
        KDouble::Clear();
        if (c.rule.empty()) {
            ASSERT_EQ(rename((umount + ".real").c_str(), umount.c_str()), 0);
        }
        Restart(old);
        const bool plain = (Get(c.name.c_str()).flags & TENV_SHARE_ENC_MASK) == 0;
        for (const std::string& f : ReadableByAUser()) {
            if (f.find("/" + c.name + "/") != std::string::npos) {
                EXPECT_TRUE(f.rfind("/volume1/@" + c.name + "@/", 0) == 0 || (plain && f.rfind(path + "/", 0) == 0))
                    << f;
            }
        }
        if (!plain) {
            ASSERT_EQ(LockAction(TENV_SHARE_ENC_LOCK, c.name.c_str()), 0) << std::hex << TLIBCErrGet();
            ExpectLockedWhole(c.name);
            const Outcome o = Set(c.name.c_str(), c.name.c_str(), path.c_str());
            EXPECT_EQ(o.rc, 0) << std::hex << o.err;
        }
        EXPECT_EQ(Get(c.name.c_str()).flags & 0xF, 0u);
        EXPECT_EQ(ReadFile(path + "/sub/f"), "payload");
    }
}

// A decryption that cannot end: smb.conf's write failing once the view is
// gone, no room for the copy, or another user's folder renamed to the new
// path (in a folder open to all) while the data is copied. The share stays
// encrypted and open to clients (locked once its view went), its store and
// key whole, and no clear copy is left; the other user's folder is whole.
TEST_F(ShareSetMoveTest, ADecryptionThatFailsLeavesTheShareLockedWhole)
{
    MakeUnlocked("w1");
    KDouble::AddRule("fail call=rename req=rename path=" TENV_SHARE_CONF " errno=EIO at=2");
    Outcome o = Set("w1", "w1", "/volume2/w1");
    KDouble::Clear();
    EXPECT_EQ(o.rc, -1);
    EXPECT_FALSE(PathExists("/volume2/w1"));
    ExpectLockedWhole("w1");

    // No room on the new volume for the copy: nothing changed, the view
    // stays mounted and the share unlocked.
    MakeUnlocked("w3");
    WriteFile("/volume1/w3/big", std::string(20 << 20, 'x'));
    o = Set("w3", "w3", "/volume2/w3");
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(Get("w3").flags & (TENV_SHARE_ENC_MASK | TENV_SHARE_FLAG_BLOCKED), TENV_SHARE_ENC_UNLOCKED);
    EXPECT_EQ(ReadFile("/volume1/w3/sub/f"), "payload");
    EXPECT_FALSE(PathExists("/volume2/w3"));
    EXPECT_TRUE(EntriesWith("/volume2/@tmp", "decrypt").empty());
    unlink("/volume1/w3/big");

    MakeUnlocked("w2");
    RunChecked({"mkdir", "-m", "0777", "/volume2/pub"});
    WriteFile("/volume2/pub/other/f", "theirs");
    RunChecked({"chown", "-R", "1002:100", "/volume2/pub/other"});
    gWhileCopying = [] {
        EXPECT_EQ(AsUser(1001, [] { return rename("/volume2/pub/other", "/volume2/pub/w2") == 0 ? 0 : 1; }), 0);
    };
    TENV_SHARE t = Template("w2", "/volume2/pub/w2");
    TENV_COPY_OPT opt{};
    opt.pfnProgress = WhileCopying;
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVShareSet("w2", &t, &opt), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_FOLDER_REMOVE);
    gWhileCopying = nullptr;
    EXPECT_EQ(ReadFile("/volume2/pub/w2/f"), "theirs");
    EXPECT_FALSE(PathExists("/volume2/pub/w2/sub"));
    ExpectLockedWhole("w2");
    for (const std::string& f : ReadableByAUser()) {
        EXPECT_TRUE(f.rfind("/volume1/@", 0) == 0 || f.rfind("/volume1/w", 0) == 0 || f == "/volume2/pub/w2/f" ||
                    f.rfind("/volume1/data/", 0) == 0)
            << f;
    }
    EXPECT_TRUE(EntriesWith("/volume2/@tmp", "decrypt").empty());
}

// A decryption starts only with the clear view mounted: a share recorded
// unlocked with nothing mounted (a cut or a restart) is refused, nothing
// changed. The states older versions left lose no file: a clear copy at
// "@tmp/<name>" under an empty store mounted at the path stays there; data
// under the view is set aside (or, in a share others write, stays and the
// decryption fails).
TEST_F(ShareSetMoveTest, ADecryptionLosesNoFileOfWhatItFinds)
{
    ASSERT_EQ(Set(nullptr, "u0", "/volume1/u0", TENV_SHARE_ENC_UNLOCKED).rc, 0);
    WriteKey("u0");
    WriteFile("/volume1/@u0@/sub/f", "payload");
    const std::string key = ReadFile(KeyFile("u0"));
    Outcome o = Set("u0", "u0", "/volume1/u0");
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err, TLIBC_ERR_CHILD);
    EXPECT_EQ(ReadFile("/volume1/@u0@/sub/f"), "payload");
    EXPECT_EQ(ReadFile(KeyFile("u0")), key);
    EXPECT_EQ(Get("u0").flags & 0xF, TENV_SHARE_ENC_UNLOCKED);

    // A clear copy left in "@tmp" under an empty mounted store.
    ASSERT_EQ(Set(nullptr, "u1", "/volume1/u1", TENV_SHARE_ENC_UNLOCKED).rc, 0);
    WriteKey("u1");
    WriteFile("/volume1/@tmp/u1/sub/f", "payload");
    RunChecked({"mount", "--bind", "/volume1/@u1@", "/volume1/u1"});
    o = Set("u1", "u1", "/volume1/u1");
    EXPECT_EQ(o.rc, 0) << std::hex << o.err;
    EXPECT_EQ(ReadFile("/volume1/@tmp/u1/sub/f"), "payload");

    // Data under the view: set aside where root alone writes the folder,
    // kept in place (0x3900) where others write it.
    struct Case {
        const char* name;
        const char* in;
        int rc;
    } cases[] = {{"u2", "/volume1", 0}, {"u3", "/volume1/pub", -1}};
    RunChecked({"mkdir", "-m", "0777", "/volume1/pub"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const std::string in = c.in, n = c.name, path = in + "/" + n;
        ASSERT_EQ(Set(nullptr, c.name, path.c_str(), TENV_SHARE_ENC_UNLOCKED).rc, 0);
        WriteKey(c.name);
        WriteFile(path + "/under", "payload");
        RunChecked({"mount", "--bind", in + "/@" + n + "@", path});
        WriteFile(path + "/sub/f", "payload");
        o = Set(c.name, c.name, path.c_str());
        EXPECT_EQ(o.rc, c.rc) << std::hex << o.err;
        if (c.rc == 0) {
            EXPECT_EQ(ReadFile(path + "/sub/f"), "payload");
            const std::vector<std::string> aside = EntriesWith(in + "/@tmp", n + ".");
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(ReadFile(in + "/@tmp/" + aside[0] + "/under"), "payload");
            EXPECT_EQ(Mode(in + "/@tmp/" + aside[0]), "448");
        } else {
            EXPECT_EQ(o.err, TENV_ERR_FOLDER_REMOVE);
            ExpectLockedWhole(n, in);
            Restart(path);
            EXPECT_EQ(ReadFile(path + "/under"), "payload");
        }
    }
}

// A locked share has no folder: a rename and a move carry its store and key
// file along, and it unlocks under its new name and path.
TEST_F(ShareSetMoveTest, ALockedSharesStoreAndKeyFollowIt)
{
    WriteKey("data");
    ASSERT_EQ(Set("data", "data", "/volume1/data", TENV_SHARE_ENC_UNLOCKED).rc, 0);
    struct Case {
        const char* from;
        const char* to;
        const char* path;
    } cases[] = {{"data", "docs", "/volume1/docs"}, {"docs", "data", "/volume2/data"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(LockAction(TENV_SHARE_ENC_LOCK, c.from), 0) << std::hex << TLIBCErrGet();
        const Outcome o = Set(c.from, c.to, c.path, TENV_SHARE_ENC_LOCKED);
        ASSERT_EQ(o.rc, 0) << std::hex << o.err;
        const std::string path = c.path;
        const std::string store = path.substr(0, path.rfind('/')) + "/@" + c.to + "@";
        EXPECT_EQ(ReadFile(store + "/sub/f"), "payload");
        EXPECT_FALSE(PathExists(path));
        EXPECT_FALSE(PathExists(KeyFile(c.from)));
        ASSERT_EQ(LockAction(TENV_SHARE_ENC_UNLOCK, c.to), 0) << std::hex << TLIBCErrGet();
        EXPECT_EQ(ReadFile(path + "/sub/f"), "payload");
        EXPECT_EQ(Get(c.to).flags & TENV_SHARE_ENC_MASK, TENV_SHARE_ENC_UNLOCKED);
    }
    EXPECT_FALSE(PathExists("/volume1/@docs@"));
    EXPECT_EQ(LockAction(TENV_SHARE_ENC_LOCK, "data"), 0);
}

// A rename of an encrypted share killed at each of its renames (the key
// file's under the new name, the configuration's): under whichever name the
// configuration gives it, the share opens with its passphrase alone, and a
// wrong one neither opens it nor replaces its key. The share was renamed
// once before, so its name has no backup of its own to fall back on.
TEST_F(ShareSetTest, AnEncryptedShareRenameKilledAtEachStepStillOpens)
{
    // Killed as the new key file is renamed in, as the configuration's
    // copy is made, and as that copy is renamed in.
    const std::string rules[] = {"call=rename req=rename path=" + KeyFile("plans"),
                                 "call=open path=" TENV_SHARE_CONF "*", "call=rename req=rename path=" TENV_SHARE_CONF};
    for (const std::string& at : rules) {
        SCOPED_TRACE(at);
        SetUp();
        WriteKey("data");
        ASSERT_EQ(Set("data", "data", "/volume1/data", TENV_SHARE_ENC_UNLOCKED).rc, 0);
        ASSERT_EQ(Set("data", "docs", "/volume1/data", TENV_SHARE_ENC_UNLOCKED).rc, 0);
        ASSERT_EQ(LockAction(TENV_SHARE_ENC_LOCK, "docs"), 0) << std::hex << TLIBCErrGet();
        KDouble::AddRule("kill " + at);
        EXPECT_EQ(InChild([] { return Set("docs", "plans", "/volume1/data", TENV_SHARE_ENC_LOCKED).rc; }),
                  128 + SIGKILL);
        KDouble::Clear();
        const char* name = Get("plans").rc == 0 ? "plans" : "docs";
        ASSERT_EQ(Get(name).rc, 0);
        auto req = std::make_unique<TENV_SHARE_ENC_REQ>();
        qvx::CopyText(req->szName, name);
        qvx::CopyText(req->szPassphrase, "not-the-passphrase");
        req->keyFileMode = TENV_SHARE_KEYFILE_AUTO;
        EXPECT_EQ(TENVShareEncryptionAction(TENV_SHARE_ENC_UNLOCK, req.get()), -1) << name;
        EXPECT_EQ(LockAction(TENV_SHARE_ENC_UNLOCK, name), 0) << name << std::hex << " " << TLIBCErrGet();
        EXPECT_EQ(ReadFile("/volume1/data/sub/f"), "payload");
        EXPECT_EQ(LockAction(TENV_SHARE_ENC_LOCK, name), 0);
    }
}

// A conversion to an encrypted share cut at its copy or at the final copy
// of smb.conf (with and without automatic unlock), at the wrap that drops
// the passphrase, or failing there: after a restart the share locks, a
// wrong passphrase does not open it, and the right one does by its record
// (the key file taking the record's form); its data reads whole in the
// view or in the plain folder set aside.
TEST_F(ShareSetTest, AConversionCutAtEachStepStillOpens)
{
    const std::string bySmbConf = "kill call=open path=" TENV_SHARE_CONF "* at=2";
    struct Case {
        std::string rule;  // a kill; "" for a wrap that fails
        unsigned flags;
    } cases[] = {
        {"kill call=open path=/volume1/cv/sub/f", TENV_SHARE_ENC_UNLOCKED},
        {"kill call=open path=/volume1/cv/sub/f", TENV_SHARE_ENC_UNLOCKED | TENV_SHARE_FLAG_AUTODECRYPT},
        {bySmbConf, TENV_SHARE_ENC_UNLOCKED},
        {bySmbConf, TENV_SHARE_ENC_UNLOCKED | TENV_SHARE_FLAG_AUTODECRYPT},
        {"kill call=open path=" TENV_SHARE_ENC_KEY_DIR "/@key.*", TENV_SHARE_ENC_UNLOCKED},
        {"", TENV_SHARE_ENC_UNLOCKED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule + " " + std::to_string(c.flags));
        SetUp();
        WriteConf(Section("public", "/volume1/public") + Section("cv", "/volume1/cv"));
        WriteFile("/volume1/cv/sub/f", "payload");
        WriteKey("cv");
        if (c.rule.empty()) {
            SetToolAnswer("ecryptfs-wrap-passphrase", "", 1);
            EXPECT_EQ(Set("cv", "cv", "/volume1/cv", c.flags).rc, -1);
            // The cache and smb.conf name one record: the share as it stands.
            const unsigned cached = Get("cv").flags;
            unlink(TENV_SHARE_DB_FILE);
            EXPECT_EQ(Get("cv").flags, cached);
        } else {
            KDouble::AddRule(c.rule);
            EXPECT_EQ(InChild([&c] { return Set("cv", "cv", "/volume1/cv", c.flags).rc; }), 128 + SIGKILL);
            KDouble::Clear();
        }
        Restart("/volume1/cv");
        ASSERT_EQ(LockAction(TENV_SHARE_ENC_LOCK, "cv"), 0) << std::hex << TLIBCErrGet();
        auto req = std::make_unique<TENV_SHARE_ENC_REQ>();
        qvx::CopyText(req->szName, "cv");
        qvx::CopyText(req->szPassphrase, "not-the-passphrase");
        req->keyFileMode = TENV_SHARE_KEYFILE_AUTO;
        EXPECT_EQ(TENVShareEncryptionAction(TENV_SHARE_ENC_UNLOCK, req.get()), -1);
        EXPECT_EQ(TLIBCErrGet(), TENV_ERR_KEY_MISMATCH);
        ASSERT_EQ(LockAction(TENV_SHARE_ENC_UNLOCK, "cv"), 0) << std::hex << TLIBCErrGet();
        EXPECT_EQ(MountsAt("/volume1/cv"), 1);
        const std::vector<std::string> aside = EntriesWith("/volume1", "cv_bkp");
        const bool whole = ReadFile("/volume1/cv/sub/f") == "payload" ||
                           (aside.size() == 1 && ReadFile("/volume1/" + aside[0] + "/sub/f") == "payload");
        EXPECT_TRUE(whole);
        EXPECT_EQ(LockAction(TENV_SHARE_ENC_LOCK, "cv"), 0);
        EXPECT_EQ(MountsAt("/volume1/cv"), 0);
    }
}

// An unlock killed once its view is mounted, before its state is stored:
// the share is recorded locked with its data showing. Lock takes the view
// away and succeeds only once nothing is mounted at the path; unlock never
// mounts a second view there.
TEST_F(ShareSetTest, ALockTakesAwayAViewAnUnlockLeft)
{
    WriteKey("lk");
    ASSERT_EQ(Set(nullptr, "lk", "/volume1/lk", TENV_SHARE_ENC_UNLOCKED).rc, 0);
    WriteFile("/volume1/@lk@/f", "payload");  // the store reads clear in the sim
    ASSERT_EQ(LockAction(TENV_SHARE_ENC_LOCK, "lk"), 0) << std::hex << TLIBCErrGet();
    EXPECT_FALSE(PathExists("/volume1/lk"));
    KDouble::AddRule("kill call=open path=" TENV_SHARE_CONF "*");
    EXPECT_EQ(InChild([] { return LockAction(TENV_SHARE_ENC_UNLOCK, "lk"); }), 128 + SIGKILL);
    KDouble::Clear();
    ASSERT_EQ(MountsAt("/volume1/lk"), 1);
    EXPECT_EQ(Get("lk").flags & TENV_SHARE_ENC_MASK, TENV_SHARE_ENC_LOCKED);
    // Mounted twice over: still taken away whole.
    RunChecked({"mount", "--bind", "/volume1/@lk@", "/volume1/lk"});
    EXPECT_EQ(LockAction(TENV_SHARE_ENC_LOCK, "lk"), 0) << std::hex << TLIBCErrGet();
    EXPECT_EQ(MountsAt("/volume1/lk"), 0);
    EXPECT_FALSE(PathExists("/volume1/lk"));
    // A view left mounted under an unlock: replaced, never doubled.
    RunChecked({"mkdir", "/volume1/lk"});
    RunChecked({"mount", "--bind", "/volume1/@lk@", "/volume1/lk"});
    EXPECT_EQ(LockAction(TENV_SHARE_ENC_UNLOCK, "lk"), 0) << std::hex << TLIBCErrGet();
    EXPECT_EQ(MountsAt("/volume1/lk"), 1);
    EXPECT_EQ(ReadFile("/volume1/lk/f"), "payload");
    // A view that cannot go: lock fails and the state stays.
    SetToolAnswer("umount", "", 1);
    EXPECT_EQ(LockAction(TENV_SHARE_ENC_LOCK, "lk"), -1);
    EXPECT_EQ(Get("lk").flags & TENV_SHARE_ENC_MASK, TENV_SHARE_ENC_UNLOCKED);
    RunChecked({"rm", "-rf", "/.qvx-sim/answers/umount"});
    EXPECT_EQ(LockAction(TENV_SHARE_ENC_LOCK, "lk"), 0);
    EXPECT_EQ(MountsAt("/volume1/lk"), 0);
    // Locked with nothing mounted: nothing to do.
    EXPECT_EQ(LockAction(TENV_SHARE_ENC_LOCK, "lk"), 0);
    EXPECT_EQ(Get("lk").flags & TENV_SHARE_ENC_MASK, TENV_SHARE_ENC_LOCKED);
}

// A user who flips a folder of theirs above a share's folder for a link to
// the volume's root, over and over, by exchanging two names: a rename of the
// share on its volume moves the share's own folder or nothing, never the
// folder of the same name at the volume's root.
TEST_F(ShareSetTest, ARenameNeverGoesThroughAFolderFlippedForALink)
{
    RunChecked({"mkdir", "-m", "0777", "/volume1/pub"});
    RunChecked({"mkdir", "-p", "/volume1/pub/x/d1", "/volume1/d1"});
    ASSERT_TRUE(WriteFile("/volume1/d1/keep", "root's", 0600));
    ASSERT_EQ(chown("/volume1/pub/x", qvxtest::kUserUid, qvxtest::kUserGid), 0);
    ASSERT_EQ(symlink("/volume1", "/volume1/pub/xl"), 0);
    WriteConf(Section("pub", "/volume1/pub") + Section("docs", "/volume1/pub/x/d1"));
    {
        qvxtest::NameFlipper flipper("/volume1/pub/x", "/volume1/pub/xl");
        ASSERT_TRUE(flipper.Running());
        for (int i = 0; i < 16 && PathExists("/volume1/d1/keep"); ++i) {
            Set("docs", "docs", i % 2 == 0 ? "/volume1/pub/x/d2" : "/volume1/pub/x/d1");
        }
    }
    EXPECT_EQ(ReadFile("/volume1/d1/keep"), "root's");
    EXPECT_FALSE(PathExists("/volume1/d2"));
}

// A share path stays on the volume it names, and a move never replaces
// what it was not given: paths through "..", "." or a link out of the
// volume, a path that is a file, the folder inside itself and an occupied
// folder of another volume are refused before anything is made or moved;
// the same path, a neighbour whose name begins like another share's, and a
// USB volume's own mount point work. The data around is the same after
// every call.
TEST_F(ShareSetMoveTest, APathStaysOnItsVolumeAndAMoveReplacesNothing)
{
    qvxtest::LoopDevice usb;
    ASSERT_TRUE(qvxtest::MakeImage("/tmp/usb.img", 8 << 20, "ext4"));
    ASSERT_TRUE(usb.Attach("/tmp/usb.img", "/dev/sdu1"));
    ASSERT_TRUE(usb.Mount("/volumeUSB1/usbshare"));
    const std::map<std::string, std::string> tree = {
        {"/volume2/data2/a.txt", "alpha"},    {"/volume2/data2/sub/b.txt", "beta"}, {"/volume2/occ/keep", "kept"},
        {"/volume2/afile", "a file"},         {"/usr/tenv/victim1", "victim"},      {"/volume1/docs/d.txt", "docs"},
        {"/volumeUSB1/usbshare/u.txt", "usb"}};
    for (const auto& [path, text] : tree) {
        WriteFile(path, text);
    }
    ASSERT_EQ(symlink("/usr/tenv", "/volume2/out"), 0);
    WriteConf(Section("public", "/volume1/public") + Section("data", "/volume1/data") +
              Section("data2", "/volume2/data2") + Section("docs", "/volume1/docs"));
    struct Case {
        const char* oldName;
        const char* name;
        const char* path;
        int err;  // 0: the call succeeds
    } cases[] = {
        {nullptr, "x", "/volume2/../usr/tenv/victim1", TLIBC_ERR_BAD_PARAM},
        {nullptr, "x", "/volume2/../../etc/x", TLIBC_ERR_BAD_PARAM},
        {nullptr, "x", "/volume2/./x", TLIBC_ERR_BAD_PARAM},
        {nullptr, "x", "/volume2/afile", TLIBC_ERR_BAD_PARAM},
        {nullptr, "x", "/volume2/out/victim1", TLIBC_ERR_BAD_PARAM},
        {nullptr, "x", "/volume2/out/x", TLIBC_ERR_BAD_PARAM},
        {nullptr, "x", "/volume2x", TLIBC_ERR_BAD_PARAM},
        {"data2", "data2", "/volume2/data2/../data2", TLIBC_ERR_BAD_PARAM},
        {"data2", "data2", "/volume2/data2/sub/inner", TENV_ERR_SHARE_CANNOT_MOVE},
        {"docs", "docs", "/volume2/occ", TENV_ERR_SHARE_CANNOT_MOVE},
        {"data2", "data2", "/volume2/data2", 0},
        {nullptr, "data", "/volume2/data", TENV_ERR_SHARE_EXISTS},
        {nullptr, "dat", "/volume2/dat", 0},
        {"data", "data", "/volume2/data", 0},
        {nullptr, "usb", "/volumeUSB1/usbshare", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.path);
        const Outcome o = Set(c.oldName, c.name, c.path);
        EXPECT_EQ(o.rc, c.err == 0 ? 0 : -1);
        EXPECT_EQ(o.err, c.err);
        for (const auto& [path, text] : tree) {
            EXPECT_EQ(ReadFile(path), text) << path;
        }
        EXPECT_FALSE(PathExists("/etc/x"));
        EXPECT_FALSE(PathExists("/usr/tenv/x"));
        EXPECT_EQ(Mode("/usr/tenv"), "493");
    }
    // The share beside "data2" got a folder of its own; the one moved from
    // the other volume arrived whole.
    EXPECT_EQ(Get("dat").path, "/volume2/dat");
    EXPECT_TRUE(PathExists("/volume2/dat"));
    EXPECT_EQ(ReadFile("/volume2/data/sub/f"), "payload");
    EXPECT_EQ(Get("docs").path, "/volume1/docs");
    EXPECT_EQ(Get("usb").path, "/volumeUSB1/usbshare");
    umount("/volumeUSB1/usbshare");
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
