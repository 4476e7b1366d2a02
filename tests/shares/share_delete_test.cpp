// Deleting shares: the per-item results, the plug-ins, the data moved aside
// and removed in the background, what refers to a deleted share, and a
// failed write of smb.conf that leaves every share as it was.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/conf.h"
#include "core/err.h"
#include "core/lock.h"
#include "core/mresult.h"
#include "kdouble.h"
#include "loopdev.h"
#include "plugin_hold.h"
#include "qvx/remove_tree.h"
#include "../../shares/copy/copy_internal.h"
#include "shares/share_set.h"
#include "shares_fixture.h"
#include "storage/fs.h"

namespace {

using qvxtest::KDouble;
using qvxtest::SharesTest;

// Records each run's phase and the deletion's arguments, sorted.
const char kPlugin[] =
    "#!/bin/sh\n"
    "if [ \"$1\" = --sdk-mod-ver ]; then echo 2.0; exit 0; fi\n"
    "{ echo \"$1\"; env | grep -E '^(NITEMS|CLEAN_DATA|SHARE_[A-Z_]*[0-9]|RESULT)=' | sort; } >> "
    "/tmp/share_delete.plugin\n";

struct Outcome {
    int rc = 0;
    int err = 0;
    std::vector<int> codes;
    int pluginError = 0;
};

class ShareDeleteTest : public SharesTest {
protected:
    void SetUp() override
    {
        SharesTest::SetUp();
        WriteConf(Section("a", "/volume1/a") + Section("public", "/volume1/public"));
        WriteFile("/volume1/a/file", "data");
        WriteFile("/volume1/public/file", "data");
        WriteFile("/usr/libexec/share_delete/record", kPlugin, 0755);
    }
    static Outcome Delete(const std::vector<const char*>& names, int clean = 0)
    {
        TLIBMRESULT* r = TLIBCMResultAlloc();
        Outcome o;
        o.rc = TENVShareDelete(names.data(), static_cast<int>(names.size()), clean, &r);
        o.err = TLIBCErrGet();
        for (int i = 0; r != nullptr && i < r->nItems; ++i) {
            o.codes.push_back(r->code[i]);
        }
        o.pluginError = r != nullptr ? r->pluginError : -1;
        TLIBCMResultFree(r);
        return o;
    }
    // A deletion held by its pre plug-in between its look-up and its act
    // while another process (a second administrator) runs meanwhile, which
    // returns 0 when it did what it set out to do.
    static Outcome DeleteWhile(const std::vector<const char*>& names, int clean, const std::function<int()>& meanwhile)
    {
        Outcome o;
        qvxtest::WhileHeldAtPre(
            "share_delete",
            [&] {
                o = Delete(names, clean);
                return o.rc;
            },
            meanwhile);
        return o;
    }
    static int SetShare(const char* oldName, const char* name, const char* path)
    {
        TENV_SHARE t = Template(name, path);
        return TENVShareSet(oldName, &t, nullptr);
    }
    static bool InConf(const std::string& name)
    {
        return ReadFile(TENV_SHARE_CONF).find("[" + name + "]") != std::string::npos;
    }
    static std::vector<std::string> TmpEntries(const std::string& volume = "/volume1")
    {
        std::vector<std::string> out;
        DIR* d = opendir((volume + "/@tmp").c_str());
        while (d != nullptr) {
            struct dirent* e = readdir(d);
            if (e == nullptr) {
                break;
            }
            if (e->d_name[0] != '.') {
                out.emplace_back(e->d_name);
            }
        }
        if (d != nullptr) {
            closedir(d);
        }
        return out;
    }
    static bool WaitTmpEmpty(const std::string& volume = "/volume1")
    {
        for (int i = 0; i < 500; ++i) {
            if (TmpEntries(volume).empty()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    static std::string Setting(const char* key)
    {
        char buf[256] = "";
        TLIBCFileGetKeyValue("/etc/tenvinfo.conf", key, buf, sizeof(buf), 0);
        return buf;
    }
};

TEST_F(ShareDeleteTest, ArgumentsAndNothingToDo)
{
    const char* names[] = {"a"};
    TLIBMRESULT* r = TLIBCMResultAlloc();
    EXPECT_EQ(TENVShareDelete(nullptr, 1, 0, &r), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(TENVShareDelete(names, -1, 0, &r), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(TENVShareDelete(names, 1, 0, nullptr), -1);
    TLIBMRESULT* none = nullptr;
    EXPECT_EQ(TENVShareDelete(names, 1, 0, &none), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(TENVShareDelete(names, 0, 0, &r), 0);
    TLIBCMResultFree(r);
    EXPECT_TRUE(InConf("a"));
}

TEST_F(ShareDeleteTest, EachNameGetsItsOwnResult)
{
    const Outcome o = Delete({"A", "", "b"});
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.codes, (std::vector<int>{0, TLIBC_ERR_BAD_PARAM, TENV_ERR_NO_SHARE}));
    EXPECT_FALSE(InConf("a"));
    EXPECT_TRUE(InConf("public"));
    EXPECT_EQ(Get("a").err, TENV_ERR_NO_SHARE);
    // Without clean-data the folder and its data stay.
    EXPECT_EQ(ReadFile("/volume1/a/file"), "data");
    EXPECT_FALSE(PathExists("/volume1/@tmp"));
    // The empty name is left out; the missing one shows with an empty path.
    EXPECT_EQ(ReadFile("/tmp/share_delete.plugin"),
              "--pre\nCLEAN_DATA=0\nNITEMS=3\nRESULT=0\n"
              "SHARE_NAME_1=a\nSHARE_NAME_3=b\nSHARE_OP_RESULT_1=0x2A00\nSHARE_OP_RESULT_3=0x1400\n"
              "SHARE_PATH_1=/volume1/a\nSHARE_PATH_3=\nSHARE_STATUS_1=normal\nSHARE_STATUS_3=normal\n"
              "--post\nCLEAN_DATA=0\nNITEMS=3\nRESULT=0\n"
              "SHARE_NAME_1=a\nSHARE_NAME_3=b\nSHARE_OP_RESULT_1=0x0000\nSHARE_OP_RESULT_3=0x1400\n"
              "SHARE_PATH_1=/volume1/a\nSHARE_PATH_3=\nSHARE_STATUS_1=normal\nSHARE_STATUS_3=normal\n");
}

// A name given twice, in other letter case, names one share: deleted once,
// then not found.
TEST_F(ShareDeleteTest, ANameGivenTwiceInOtherCaseIsDeletedOnce)
{
    for (int clean : {0, 1}) {
        SCOPED_TRACE(clean);
        SetUp();  // a fresh appliance for each case
        const Outcome o = Delete({"a", "A"}, clean);
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.codes, (std::vector<int>{0, TENV_ERR_NO_SHARE}));
        EXPECT_FALSE(InConf("a"));
        EXPECT_EQ(PathExists("/volume1/a/file"), clean == 0);
        EXPECT_TRUE(InConf("public"));
    }
}

TEST_F(ShareDeleteTest, NoShareFoundRunsNoPlugin)
{
    const std::string before = ReadFile(TENV_SHARE_CONF);
    const Outcome o = Delete({"x", ""});
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err, TENV_ERR_NO_SHARE);
    EXPECT_EQ(o.codes, (std::vector<int>{TENV_ERR_NO_SHARE, TLIBC_ERR_BAD_PARAM}));
    EXPECT_FALSE(PathExists("/tmp/share_delete.plugin"));
    EXPECT_EQ(ReadFile(TENV_SHARE_CONF), before);
}

TEST_F(ShareDeleteTest, CleanDataMovesTheFolderAsideAndRemovesItInTheBackground)
{
    const Outcome o = Delete({"a"}, 1);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.codes, (std::vector<int>{0}));
    EXPECT_FALSE(PathExists("/volume1/a"));
    EXPECT_TRUE(WaitTmpEmpty());
    EXPECT_TRUE(PathExists("/volume1/public/file"));
    EXPECT_NE(ReadFile("/tmp/share_delete.plugin").find("CLEAN_DATA=1\n"), std::string::npos);
}

TEST_F(ShareDeleteTest, RemoteAndImageMountsBelowAPlainShareGoFirst)
{
    struct Case {
        int unmountStatus;
        std::vector<std::string> unmounted;
        int rc;
        int code;
    } cases[] = {
        {0, {"--remove /volume1/a/remote", "--remove /volume1/a/iso"}, 0, 0},
        {1, {"--remove /volume1/a/remote"}, -1, TENV_ERR_SHARE_UNMOUNT},
    };
    for (const Case& c : cases) {
        SetUp();  // a fresh appliance for each case
        KDouble::AddRule("mount dev=//nas/x dir=/volume1/a/remote type=cifs opts=rw");
        KDouble::AddRule("mount dev=/volume1/image.iso dir=/volume1/a/iso type=iso9660 opts=ro");
        if (c.unmountStatus != 0) {
            SetToolAnswer("tenvmount", "", c.unmountStatus);
        }
        const Outcome o = Delete({"a"});
        EXPECT_EQ(o.rc, c.rc);
        EXPECT_EQ(o.codes, (std::vector<int>{c.code}));
        EXPECT_EQ(ToolCalls("tenvmount"), c.unmounted);
        EXPECT_EQ(InConf("a"), c.code != 0);
    }
}

// Another file system mounted below the folder (a folder of the volume
// bound there, a tmpfs) is never emptied by a deletion with the data: the
// deletion is refused as for a failed unmount and the share stays as it was.
TEST_F(ShareDeleteTest, CleanDataIsRefusedWhileAFileSystemIsMountedBelow)
{
    struct Case {
        const char* what;
        std::vector<std::string> mount;
    } cases[] = {
        {"bind mount", {"mount", "--bind", "/volume1/other", "/volume1/a/mnt"}},
        {"tmpfs", {"mount", "-t", "tmpfs", "tmpfs", "/volume1/a/mnt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();  // a fresh appliance for each case
        ASSERT_TRUE(WriteFile("/volume1/other/keep", "keep"));
        ASSERT_EQ(mkdir("/volume1/a/mnt", 0777), 0);
        ASSERT_EQ(Run(c.mount).exitCode, 0);
        ASSERT_TRUE(WriteFile("/volume1/a/mnt/mine", "mine"));
        const Outcome o = Delete({"a"}, 1);
        EXPECT_EQ(o.rc, -1);
        EXPECT_EQ(o.codes, (std::vector<int>{TENV_ERR_SHARE_UNMOUNT}));
        EXPECT_TRUE(InConf("a"));
        EXPECT_EQ(ReadFile("/volume1/a/file"), "data");
        EXPECT_EQ(ReadFile("/volume1/a/mnt/mine"), "mine");
        EXPECT_EQ(ReadFile("/volume1/other/keep"), "keep");
        EXPECT_TRUE(TmpEntries().empty());
        // Without the data the folder stays where it is: nothing to refuse.
        EXPECT_EQ(Delete({"a"}).codes, (std::vector<int>{0}));
        EXPECT_EQ(ReadFile("/volume1/a/mnt/mine"), "mine");
        umount("/volume1/a/mnt");
    }
}

// A move's clean-up of what its copy carried stays on the file system of
// what it removes (as the removal of a deletion does): one mounted below
// meanwhile keeps all it holds, and nothing is followed through a link.
TEST_F(ShareDeleteTest, AMovesCleanUpStaysOnItsFileSystem)
{
    ASSERT_TRUE(WriteFile("/volume1/gone/deep/er/file", "x"));
    ASSERT_TRUE(WriteFile("/volume1/gone/top", "x"));
    ASSERT_TRUE(WriteFile("/volume1/other/keep", "keep"));
    ASSERT_EQ(mkdir("/volume1/gone/deep/bound", 0777), 0);
    ASSERT_EQ(mkdir("/volume1/gone/deep/tmp", 0777), 0);
    ASSERT_EQ(Run({"mount", "--bind", "/volume1/other", "/volume1/gone/deep/bound"}).exitCode, 0);
    ASSERT_EQ(Run({"mount", "-t", "tmpfs", "tmpfs", "/volume1/gone/deep/tmp"}).exitCode, 0);
    ASSERT_TRUE(WriteFile("/volume1/gone/deep/tmp/mine", "mine"));
    ASSERT_EQ(symlink("/volume1/other", "/volume1/gone/link"), 0);
    // As if the copy had carried everything, what is mounted below too.
    qvx::shares::CopyCarried carried;
    for (const char* path : {"/volume1/gone", "/volume1/gone/top", "/volume1/gone/deep", "/volume1/gone/deep/er",
                             "/volume1/gone/deep/er/file", "/volume1/gone/deep/bound", "/volume1/gone/deep/bound/keep",
                             "/volume1/gone/deep/tmp", "/volume1/gone/deep/tmp/mine", "/volume1/other/keep"}) {
        struct stat st;
        ASSERT_EQ(lstat(path, &st), 0) << path;
        carried.Add(st);
    }
    EXPECT_NE(qvx::shares::RemoveCopied("/volume1/gone", FS_TYPE_EXT3, carried), 0);
    EXPECT_EQ(ReadFile("/volume1/other/keep"), "keep");
    EXPECT_EQ(ReadFile("/volume1/gone/deep/tmp/mine"), "mine");
    EXPECT_FALSE(PathExists("/volume1/gone/top"));
    EXPECT_FALSE(PathExists("/volume1/gone/deep/er"));
    umount("/volume1/gone/deep/bound");
    umount("/volume1/gone/deep/tmp");
}

TEST_F(ShareDeleteTest, AnEncryptedShareLeavesItsStoreAtItsPathAndNoMountBelowIsTouched)
{
    WriteConf(Section("e", "/volume1/e", "\tencryption=yes\n"));
    ASSERT_TRUE(WriteFile("/volume1/@e@/data", "cipher"));
    ASSERT_EQ(mkdir("/volume1/e", 0777), 0);
    ASSERT_EQ(Run({"mount", "--bind", "/volume1/@e@", "/volume1/e"}).exitCode, 0);
    KDouble::AddRule("mount dev=//nas/x dir=/volume1/e/remote type=cifs opts=rw");
    const Outcome o = Delete({"e"});
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.codes, (std::vector<int>{0}));
    EXPECT_TRUE(ToolCalls("tenvmount").empty());
    EXPECT_EQ(UmountCalls(), (std::vector<std::string>{"-fk <held>/e"}));
    EXPECT_EQ(ReadFile("/volume1/e/data"), "cipher");
    EXPECT_FALSE(PathExists("/volume1/@e@"));
    EXPECT_FALSE(InConf("e"));
}

TEST_F(ShareDeleteTest, WhatNamesTheShareIsCleaned)
{
    struct Case {
        const char* what;
        std::string name;
        std::string path;
        std::function<void()> setUp;
        std::function<void()> check;
    } cases[] = {
        {"NFS rule", "a", "/volume1/a",
         [] {
             AddDefault("supportNFS", "yes");
             WriteFile("/etc/exports", "/volume1/a\t*(rw,sync)\n/volume1/public\t*(ro,sync)\n");
         },
         [] {
             EXPECT_EQ(ReadFile("/etc/exports").find("/volume1/a"), std::string::npos);
             EXPECT_NE(ReadFile("/etc/exports").find("/volume1/public"), std::string::npos);
         }},
        {"NFS rule of a folder that differs in letter case", "DOCS", "/volume1/DOCS",
         [] {
             AddDefault("supportNFS", "yes");
             WriteFile("/etc/exports", "/volume1/docs\t*(ro,sync)\n/volume1/DOCS\t*(rw,sync)\n");
         },
         [] {
             EXPECT_EQ(ReadFile("/etc/exports").find("/volume1/DOCS"), std::string::npos);
             EXPECT_NE(ReadFile("/etc/exports").find("/volume1/docs\t*(ro,"), std::string::npos);
         }},
        {"share map", "usb", "/volumeUSB1/usbshare",
         [] { WriteFile(TENV_SHARE_MAP, "[usb]\n\tpath=/volumeUSB1/usbshare\n[other]\n\tpath=/volumeUSB1/other\n"); },
         [] { EXPECT_EQ(ReadFile(TENV_SHARE_MAP), "[other]\n\tpath=/volumeUSB1/other\n"); }},
        {"backup share", "a", "/volume1/a", [] { AppendFile("/etc/tenvinfo.conf", "time_machine_share=\"A\"\n"); },
         [] { EXPECT_EQ(Setting("time_machine_share"), ""); }},
        {"S2S watch list", "a", "/volume1/a", [] { AddDefault("support_s2s", "yes"); },
         [] { EXPECT_EQ(ToolCalls("s2s_rmWatchedShare"), (std::vector<std::string>{"a /volume1/a 0 1"})); }},
        {"FTP anonymous root", "a", "/volume1/a",
         [] { AppendFile("/etc/tenvinfo.conf", "ftpanonymousroot=\"A\"\nftpanonymouschroot=\"yes\"\n"); },
         [] {
             EXPECT_EQ(Setting("ftpanonymousroot"), "");
             EXPECT_EQ(Setting("ftpanonymouschroot"), "no");
         }},
        {"service link", "surveillance", "/volume1/surveillance",
         [] {
             AddDefault("supportsurveillance", "yes");
             mkdir("/var/services", 0755);
             ASSERT_EQ(symlink("/volume1/surveillance", "/var/services/surveillance"), 0);
         },
         [] {
             struct stat st {};
             EXPECT_NE(lstat("/var/services/surveillance", &st), 0);
             // Started in the background by the shell.
             EXPECT_EQ(WaitToolCalls("chevent"), (std::vector<std::string>{"-b"}));
         }},
        {"copy destinations", "a", "/volume1/a",
         [] {
             AddDefault("sdcopy", "yes");
             AddDefault("usbcopy", "yes");
             AppendFile("/etc/tenvinfo.conf", "sdcopyfolder=\"a\"\nusbcopyfolder=\"A\"\n");
         },
         [] {
             EXPECT_EQ(Setting("sdcopyfolder"), "public");
             EXPECT_EQ(Setting("usbcopyfolder"), "public");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();  // a fresh appliance for each case
        WriteConf(Section(c.name, c.path) + Section("public", "/volume1/public"));
        c.setUp();
        const Outcome o = Delete({c.name.c_str()});
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.codes, (std::vector<int>{0}));
        EXPECT_EQ(o.pluginError, 0);
        EXPECT_FALSE(InConf(c.name));
        c.check();
    }
}

// A second administrator changes the share between the deletion's look-up
// and its act: the deletion acts on the share as it then stands, by name, and
// never on the folder its look-up named, which may be another share's now.
TEST_F(ShareDeleteTest, TheDeletionActsOnTheShareAsItStandsWhenItActs)
{
    // Another share made at a's old folder, and a file of its user there.
    const auto takeOldFolder = [] {
        return SetShare(nullptr, "z", "/volume1/a") == 0 && WriteFile("/volume1/a/zfile", "z") ? 0 : 1;
    };
    const std::vector<std::pair<std::string, std::string>> aData = {{"/volume1/a/file", "data"},
                                                                    {"/volume1/a/more/file2", "more"}};
    struct Case {
        const char* what;
        bool volume2;
        std::function<int()> meanwhile;
        int code;
        std::string gone;                                        // the folder the deletion took
        std::string kept;                                        // the share at /volume1/a afterwards
        std::vector<std::pair<std::string, std::string>> files;  // still there, with their bytes
    } cases[] = {
        {"renamed, the folder kept", false, [] { return SetShare("a", "b", "/volume1/a"); }, TENV_ERR_NO_SHARE, "", "b",
         aData},
        {"renamed, and a new share took the name", false,
         [] { return SetShare("a", "b", "/volume1/a") == 0 && SetShare(nullptr, "a", "/volume1/new") == 0 ? 0 : 1; }, 0,
         "/volume1/new", "b", aData},
        {"its folder moved, and another share took the old one",
         false,
         [&] { return SetShare("a", "a", "/volume1/moved") == 0 ? takeOldFolder() : 1; },
         0,
         "/volume1/moved",
         "z",
         {{"/volume1/a/zfile", "z"}}},
        {"its folder moved to another volume, and another share took the old one",
         true,
         [&] { return SetShare("a", "a", "/volume2/a") == 0 ? takeOldFolder() : 1; },
         0,
         "/volume2/a",
         "z",
         {{"/volume1/a/zfile", "z"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();  // a fresh appliance for each case
        WriteFile("/volume1/a/more/file2", "more");
        qvxtest::LoopDevice volume2;
        if (c.volume2) {
            MapVolume2();
            ASSERT_TRUE(qvxtest::MakeImage("/tmp/volume2.img", 16 << 20, "ext4"));
            ASSERT_TRUE(volume2.Attach("/tmp/volume2.img", "/dev/md4"));
            ASSERT_TRUE(volume2.Mount("/volume2"));
        }
        const Outcome o = DeleteWhile({"a"}, 1, c.meanwhile);
        EXPECT_EQ(o.rc, c.code == 0 ? 0 : -1);
        EXPECT_EQ(o.codes, (std::vector<int>{c.code}));
        EXPECT_EQ(Get("a").err, TENV_ERR_NO_SHARE);
        EXPECT_FALSE(InConf("a"));
        EXPECT_EQ(Get(c.kept.c_str()).path, "/volume1/a");
        EXPECT_TRUE(InConf(c.kept));
        if (!c.gone.empty()) {
            EXPECT_FALSE(PathExists(c.gone));
        }
        EXPECT_TRUE(WaitTmpEmpty("/volume1"));
        EXPECT_TRUE(WaitTmpEmpty(c.volume2 ? "/volume2" : "/volume1"));
        for (const auto& [path, bytes] : c.files) {
            EXPECT_EQ(ReadFile(path), bytes) << path;
        }
        EXPECT_EQ(ReadFile("/volume1/public/file"), "data");
        if (c.volume2) {
            umount("/volume2");
        }
    }
}

// A deletion with the data killed after each of its writes, or whose folder
// cannot go aside: the share is either whole (in smb.conf and the cache, its
// files and NFS rule in place) or gone from both with its files not yet
// removed, and the next share write keeps it so.
TEST_F(ShareDeleteTest, AKillOrAFailureAtEachWriteLeavesTheShareWholeOrGone)
{
    struct Case {
        const char* rule;
        bool gone;           // the share is deleted
        const char* folder;  // where a's files are afterwards
    } cases[] = {
        {"kill call=rename req=rename path=/usr/tenv/etc/smb.conf", true, "/volume1/a"},
        {"kill call=rename req=rename path=/volume1/@tmp/*", true, "/volume1/@tmp/*"},
        {"kill call=rename req=rename path=/etc/exports", true, "/volume1/@tmp/*"},
        {"fail call=rename req=rename path=/volume1/@tmp/* errno=EIO", false, "/volume1/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        SetUp();  // a fresh appliance for each case
        AddDefault("supportNFS", "yes");
        WriteFile("/etc/exports", "/volume1/a\t*(rw,sync)\n/volume1/public\t*(ro,sync)\n");
        ASSERT_EQ(Get("a").rc, 0);
        KDouble::AddRule(c.rule);
        const int status = InChild([] { return Delete({"a"}, 1).rc == 0 ? 0 : 1; });
        KDouble::Clear();
        EXPECT_EQ(status, std::string(c.rule).rfind("kill", 0) == 0 ? 128 + SIGKILL : 1);
        EXPECT_EQ(InConf("a"), !c.gone);
        EXPECT_EQ(Get("a").err, c.gone ? TENV_ERR_NO_SHARE : 0);
        if (!c.gone) {
            EXPECT_NE(ReadFile("/etc/exports").find("/volume1/a\t"), std::string::npos);
        }
        if (c.folder == std::string("/volume1/@tmp/*")) {
            const std::vector<std::string> aside = TmpEntries();
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(ReadFile("/volume1/@tmp/" + aside[0] + "/file"), "data");
        } else {
            EXPECT_EQ(ReadFile(std::string(c.folder) + "/file"), "data");
        }
        // The next write neither brings the share back nor loses another.
        EXPECT_EQ(SetShare(nullptr, "n", "/volume1/n"), 0);
        EXPECT_EQ(InConf("a"), !c.gone);
        EXPECT_TRUE(InConf("public"));
        EXPECT_EQ(ReadFile("/volume1/public/file"), "data");
    }
}

// The removal in the background takes the folder this deletion moved aside
// and nothing else: another writer (a share moving to a folder named like the
// one set aside, whose copy is staged in "@tmp") may put a folder at that name
// in "@tmp" before the removal gets there. The deletion is stopped once its
// folder is aside, as its NFS rules are written.
TEST_F(ShareDeleteTest, TheRemovalTakesOnlyTheFolderThisDeletionSetAside)
{
    KDouble::SetClock(1700000000);
    const std::string aside = "/volume1/@tmp/a.1700000000";
    AddDefault("supportNFS", "yes");
    WriteFile("/etc/exports", "/volume1/a\t*(rw,sync)\n");
    KDouble::AddRule("stop call=rename req=rename path=/etc/exports");
    fflush(nullptr);
    const pid_t deletion = fork();
    if (deletion == 0) {
        const int rc = Delete({"a"}, 1).rc;
        // The removal is this process's child: its end is the end of the work.
        while (wait(nullptr) > 0) {
        }
        _exit(rc == 0 ? 0 : 1);
    }
    std::vector<int> stopped;
    for (int i = 0; i < 3000 && (stopped = KDouble::Stopped()).empty(); ++i) {
        usleep(10000);
    }
    ASSERT_EQ(stopped, std::vector<int>{deletion});
    EXPECT_EQ(ReadFile(aside + "/file"), "data");
    // The other writer clears the name as a staging folder and copies there.
    ASSERT_TRUE(qvx::RemoveTree(aside.c_str()));
    ASSERT_TRUE(WriteFile(aside + "/staged/file", "staged"));
    KDouble::Clear();
    kill(deletion, SIGCONT);
    int status = -1;
    waitpid(deletion, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(InConf("a"));
    EXPECT_EQ(ReadFile(aside + "/staged/file"), "staged");
}

TEST_F(ShareDeleteTest, AFailedCopyDestinationResetFailsTheCallButNotTheItem)
{
    AddDefault("sdcopy", "yes");
    AppendFile("/etc/tenvinfo.conf", "sdcopyfolder=\"a\"\n");
    // A mount point cannot be renamed over: the settings cannot be rewritten.
    ASSERT_EQ(mount("/etc/tenvinfo.conf", "/etc/tenvinfo.conf", nullptr, MS_BIND, nullptr), 0);
    const Outcome o = Delete({"a"});
    umount("/etc/tenvinfo.conf");
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.codes, (std::vector<int>{0}));
    EXPECT_EQ(o.pluginError, 1);
    EXPECT_FALSE(InConf("a"));
    EXPECT_NE(SyslogText().find("Failed to reset share folder: a"), std::string::npos);
    EXPECT_NE(ReadFile("/tmp/share_delete.plugin").find("--post\nCLEAN_DATA=0\nNITEMS=1\nRESULT=-1\n"),
              std::string::npos);
}

// ... and everything that names them: a share the call keeps keeps its NFS
// rules, its copy destination, its backup and FTP settings and its map entry.
TEST_F(ShareDeleteTest, UnwritableConfigurationKeepsEveryShareAndItsData)
{
    AddDefault("supportNFS", "yes");
    AddDefault("sdcopy", "yes");
    WriteFile("/etc/exports", "/volume1/a\t*(rw,sync)\n");
    AppendFile("/etc/tenvinfo.conf", "sdcopyfolder=\"a\"\ntime_machine_share=\"a\"\nftpanonymousroot=\"a\"\n");
    const std::string exports = ReadFile("/etc/exports");
    const std::string settings = ReadFile("/etc/tenvinfo.conf");
    const std::string before = ReadFile(TENV_SHARE_CONF);
    ASSERT_EQ(mount(TENV_SHARE_CONF, TENV_SHARE_CONF, nullptr, MS_BIND, nullptr), 0);
    const Outcome o = Delete({"a", "public"}, 1);
    umount(TENV_SHARE_CONF);
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err, TLIBC_ERR_RENAME);
    EXPECT_EQ(o.codes, (std::vector<int>{TLIBC_ERR_CHILD, TLIBC_ERR_CHILD}));
    EXPECT_EQ(ReadFile(TENV_SHARE_CONF), before);
    EXPECT_EQ(Get("a").path, "/volume1/a");
    EXPECT_EQ(Get("public").path, "/volume1/public");
    EXPECT_EQ(ReadFile("/volume1/a/file"), "data");
    EXPECT_EQ(ReadFile("/volume1/public/file"), "data");
    EXPECT_TRUE(TmpEntries().empty());
    EXPECT_EQ(ReadFile("/etc/exports"), exports);
    EXPECT_EQ(ReadFile("/etc/tenvinfo.conf"), settings);
}

}  // namespace
