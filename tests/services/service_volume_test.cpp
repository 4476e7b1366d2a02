// Service folders and volumes: choosing a volume for a service, making its
// folder or shared folder, moving its data to another volume and removing
// it again.
//
// /volume1 is the appliance's own data volume (a space of internal disks);
// /volume2 and /volume3 are real ext4 images in spaces without arrays; USB
// volumes are partitions of a real loop disk, with mount-table lines of the
// kernel double for the ext2 and the read-only one. Everything that lists
// volumes or sets shares reads the disk ports, which a process caches: it
// runs in a child.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_holder.h"
#include "copy_fixture.h"
#include "core/err.h"
#include "ebox.h"
#include "external_disk.h"
#include "md.h"
#include "qvx/copy_text.h"
#include "settings.h"
#include "services/service.h"
#include "shares/err.h"
#include "shares/share_move.h"
#include "shares_fixture.h"
#include "space.h"
#include "storage/err.h"
#include "storage/space_map.h"
#include "storage/volume.h"

namespace {

using qvxtest::ExternalDisk;
using qvxtest::KDouble;
using qvxtest::SharesTest;

constexpr int kWeb = 1, kPhoto = 2, kDownload = 4, kMysql = 7, kSpool = 8, kSurveillance = 9, kPgsql = 11;

class ServiceVolumeTest : public qvxtest::CopyTest {
protected:
    void SetUp() override
    {
        CopyTest::SetUp();
        qvxtest::UsersTest::WriteAccounts();
        // The profile's defaults stay: the disk ports are among them.
        qvxtest::Default("supportraidcross", "yes");
        SharesTest::WriteConf("");
        Volume("/volume2", 32ULL << 20);
        Volume("/volume3", 32ULL << 20);
        qvxtest::SpaceSim::Map(SPACE_MAP_FILE, std::string(kMap) +
                                                   "space /dev/md4 /volume2\nvolume /volume2 /dev/md4\n"
                                                   "space /dev/md5 /volume3\nvolume /volume3 /dev/md5\n");
    }

    // The appliance's own volume on md2, a mirror of the internal disks.
    static constexpr const char* kMap =
        "space /dev/md2 /volume1\n"
        "raid /dev/md2 5e6f7081:92a3b4c5:d6e7f809:1a2b3c4d raid1 1.2\n"
        "volume /volume1 /dev/md2\n";

    // The shares, read afresh: the share cache may be of the same second.
    static void Shares(const std::string& conf)
    {
        SharesTest::WriteConf(conf);
        unlink(TENV_SHARE_DB_FILE);
    }
    static TENV_SERVICE_SETTING Setting(int id)
    {
        TENV_SERVICE_SETTING s{};
        EXPECT_GE(TENVServiceSettingGet(id, &s), 0) << id;
        return s;
    }
    // The volume chosen for the service, or "rc=<result> err=<code>".
    static std::string Decide(int id)
    {
        TENV_SERVICE_SETTING s = Setting(id);
        char vol[64] = {};
        TLIBCErrSetCode(0);
        const int rc = TENVServiceNewVolumeDecide(&s, vol, sizeof(vol));
        return rc == 1 ? vol : "rc=" + std::to_string(rc) + " err=" + std::to_string(TLIBCErrGet());
    }
    static std::string LinkOf(int id)
    {
        char buf[256];
        const ssize_t n = readlink(Setting(id).szLinkPath, buf, sizeof(buf));
        return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
    }
    static ino_t Inode(const std::string& path)
    {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // A folder of data: two files, one in a sub-folder.
    static void Data(const std::string& dir)
    {
        ASSERT_TRUE(WriteFile(dir + "/ibdata1", std::string(70000, 'x')));
        ASSERT_TRUE(WriteFile(dir + "/db/t.frm", "table"));
    }
    static void ExpectData(const std::string& dir)
    {
        // Compared whole, not printed: 70000 bytes.
        EXPECT_TRUE(ReadFile(dir + "/ibdata1") == std::string(70000, 'x')) << dir;
        EXPECT_EQ(ReadFile(dir + "/db/t.frm"), "table") << dir;
    }
};

// With "support_usb_volume" every service but pgsql lives on a mounted,
// writable ext4 USB volume, pgsql on an internal ext4 one.
TEST_F(ServiceVolumeTest, UsbVolumeModelKeepsServicesOnWritableExt4Usb)
{
    // Listed last found first: the read-only and the ext2 volume come before
    // the one a service may use.
    ExternalDisk sdq;
    constexpr uint32_t kPart = 8 * 2048;
    ASSERT_TRUE(sdq.Make("sdq", 48 * 2048,
                         {{.num = 1, .start = 2048, .sectors = kPart, .mountPoint = "/volumeUSB1/usbshare1-1"},
                          {.num = 2, .start = 2048 + kPart, .sectors = kPart, .ext4 = false},
                          {.num = 3, .start = 2048 + 2 * kPart, .sectors = kPart}}));
    ExternalDisk::AnnounceUsb("sdq", 1, 2, "G-sdq", 1);
    RunChecked({"mkdir", "-p", "/volumeUSB1/usbshare1-2", "/volumeUSB1/usbshare1-3"});
    KDouble::AddRule("mount dev=/dev/sdq2 dir=/volumeUSB1/usbshare1-2 type=ext2 opts=rw");
    KDouble::AddRule("mount dev=/dev/sdq3 dir=/volumeUSB1/usbshare1-3 type=ext4 opts=ro");
    WriteFile(TENV_USB_DISK_APPLYING, "sdq=idle\n");
    qvxtest::Default("support_usb_volume", "yes");
    EXPECT_EQ(InChild([] {
                  for (int id = 1; id <= TENV_SERVICE_ID_MAX; ++id) {
                      EXPECT_EQ(Decide(id), id == kPgsql ? "/volume1" : "/volumeUSB1/usbshare1-1") << id;
                  }
                  // The disk busy: nothing left to offer.
                  WriteFile(TENV_USB_DISK_APPLYING, "sdq=fsck\n");
                  EXPECT_EQ(Decide(kWeb), "rc=0 err=" + std::to_string(TENV_ERR_VOL_NOT_MOUNTED));
                  return 0;
              }),
              0);
}

// A volume already holding the service's folder (or share) wins over the
// first free one; without that, the first volume the service may use.
TEST_F(ServiceVolumeTest, ExistingDataWinsOverFirstFreeVolume)
{
    struct Case {
        int id;
        const char* folder;  // made first ("" none)
        const char* share;   // a share section first ("" none)
        const char* want;
    } cases[] = {
        {kDownload, "", "", "/volume1"},
        {kDownload, "/volume3/@download", "", "/volume3"},
        {kDownload, "/volume2/download", "", "/volume1"},  // not its folder's name
        {kMysql, "/volume2/@database/mysql", "", "/volume2"},
        {kSpool, "/volume3/@spool", "", "/volume3"},
        {kPhoto, "/volume3/photo", "", "/volume1"},  // a folder is no share
        {kPhoto, "", "[Photo]\n\tpath=/volume2/Photo\n", "/volume2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.folder + c.share);
        RunChecked({"rm", "-rf", "/volume2/@database", "/volume2/download", "/volume3/@download", "/volume3/@spool",
                    "/volume3/photo"});
        if (c.folder[0] != '\0') {
            RunChecked({"mkdir", "-p", c.folder});
        }
        Shares(c.share);
        EXPECT_EQ(InChild([&] {
                      EXPECT_EQ(Decide(c.id), c.want);
                      return 0;
                  }),
                  0);
    }
}

// Without "supportraidcross" an internal volume must sit on a space of
// internal disks only; one reaching into an expansion unit, or one whose
// disks are unknown, is passed over.
TEST_F(ServiceVolumeTest, InternalVolumesNeedSpacesOfInternalDisks)
{
    qvxtest::Default("supportraidcross", "no");
    // /volume2 is a mirror whose member sits in an expansion unit behind the
    // eSATA port.
    qvxtest::SpaceSim::Map(SPACE_MAP_FILE, std::string(kMap) +
                                               "space /dev/md4 /volume2\n"
                                               "raid /dev/md4 11111111:22222222:33333333:44444444 raid1 1.2\n"
                                               "volume /volume2 /dev/md4\n"
                                               "space /dev/md5 /volume3\nvolume /volume3 /dev/md5\n");
    qvxtest::MdSim::Array(4, {"bytes=1048576", "major=1", "minor=2", "level=1", "raid=1", "active=1"});
    qvxtest::MdSim::Member(4, "sde3", "in_sync", "0");
    qvxtest::EBoxSim::AddHost(5, qvxtest::EBoxSim::Info("0x3726", "0", "DX510", "/dev/sde"));
    EXPECT_EQ(InChild([] {
                  struct Case {
                      const char* vol;
                      int want;
                  } cases[] = {{"/volume1", 1}, {"/volume2", 0}, {"/volume3", 0}, {"/volumeUSB1/usbshare", 1}};
                  for (const Case& c : cases) {
                      TENVVOLINFOLIST v{};
                      qvx::CopyText(v.szVolPath, c.vol);
                      v.volType = c.vol[7] == 'U' ? VOL_TYPE_USB : VOL_TYPE_INTERNAL;
                      EXPECT_EQ(SERVICEIVolumeCheck(&v), c.want) << c.vol;
                  }
                  // The first volume passed over, the appliance's own taken.
                  RunChecked({"mkdir", "-p", "/volume2/@download"});
                  TENVVOLINFOLIST* list = TENVMountVolAllEnum(0, VOL_TYPE_INTERNAL);
                  std::vector<TENVVOLINFOLIST*> nodes;
                  for (TENVVOLINFOLIST* n = list; n != nullptr; n = n->next) {
                      nodes.push_back(n);
                  }
                  EXPECT_EQ(nodes.size(), 3u);
                  TENV_SERVICE_SETTING s = Setting(kDownload);
                  char vol[64] = {};
                  // Its data on /volume2 is still found there.
                  EXPECT_EQ(SERVICEINewVolumeDecide(list, &s, vol, sizeof(vol)), 1);
                  EXPECT_STREQ(vol, "/volume2");
                  s = Setting(kMysql);
                  EXPECT_EQ(SERVICEINewVolumeDecide(list->next, &s, vol, sizeof(vol)), 0);
                  TENVVolInfoListFree(list);
                  return 0;
              }),
              0);
    EXPECT_NE(SyslogText().find("Space container type is 4"), std::string::npos);
}

// mysql moves to another internal volume whole, through a staging copy that
// does not stay behind.
TEST_F(ServiceVolumeTest, MysqlMovesToAnotherInternalVolume)
{
    Data("/volume2/@database/mysql");
    ASSERT_EQ(chown("/volume2/@database/mysql/ibdata1", 1024, 100), 0);
    ASSERT_EQ(chmod("/volume2/@database/mysql/ibdata1", 0640), 0);
    ASSERT_EQ(TENVServiceLinkSet(kMysql, "/volume2/@database/mysql"), 0);
    EXPECT_EQ(InChild([] {
                  EXPECT_EQ(TENVServiceSet(kMysql, "/volume3"), 0);
                  return 0;
              }),
              0);
    ExpectData("/volume3/@database/mysql");
    struct stat st {};
    ASSERT_EQ(stat("/volume3/@database/mysql/ibdata1", &st), 0);
    EXPECT_EQ(st.st_uid, 1024u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(PathExists("/volume2/@database/mysql"));
    EXPECT_EQ(LinkOf(kMysql), "/volume3/@database/mysql");
    EXPECT_TRUE(Names("/volume3/@tmp").empty());
    // Root's alone: nobody else can put anything where copies are staged.
    ASSERT_EQ(stat("/volume3/@tmp", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, 0u);
}

// A service folder with another file system mounted below it (a folder of
// its volume bound there, a tmpfs) neither moves nor goes: a copy would take
// in what that holds, and a removal would empty it or leave the folder half
// emptied.
TEST_F(ServiceVolumeTest, AFolderWithAMountBelowNeitherMovesNorGoes)
{
    struct Act {
        const char* what;
        int id;
        const char* folder;
        int (*act)(const TENV_SERVICE_SETTING*);
    } acts[] = {
        {"database moved", kMysql, "/volume2/@database/mysql",
         [](const TENV_SERVICE_SETTING* s) { return TENVServiceVolumeChange(s, "/volume3"); }},
        {"folder removed", kDownload, "/volume2/@download", TENVServiceShareRemove},
    };
    for (const Act& a : acts) {
        for (bool bind : {true, false}) {
            SCOPED_TRACE(std::string(a.what) + (bind ? ", bind mount" : ", tmpfs"));
            const std::string mnt = std::string(a.folder) + "/mnt";
            Data(a.folder);
            WriteFile("/volume2/other/keep", "keep");
            ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
            ASSERT_EQ(bind ? mount("/volume2/other", mnt.c_str(), nullptr, MS_BIND, nullptr)
                           : mount("tmpfs", mnt.c_str(), "tmpfs", 0, nullptr),
                      0);
            WriteFile(mnt + "/mine", "mine");
            ASSERT_EQ(TENVServiceLinkSet(a.id, a.folder), 0);
            EXPECT_EQ(InChild([&a] {
                          TENV_SERVICE_SETTING s = Setting(a.id);
                          TLIBCErrSetCode(0);
                          EXPECT_EQ(a.act(&s), -1);
                          EXPECT_EQ(TLIBCErrGet(), TENV_ERR_SHARE_UNMOUNT);
                          return 0;
                      }),
                      0);
            ExpectData(a.folder);
            EXPECT_EQ(ReadFile(mnt + "/mine"), "mine");
            EXPECT_EQ(ReadFile("/volume2/other/keep"), "keep");
            EXPECT_FALSE(PathExists("/volume3/@database/mysql"));
            EXPECT_EQ(LinkOf(a.id), a.folder);
            ASSERT_EQ(umount(mnt.c_str()), 0);
            RunChecked({"rm", "-rf", a.folder, "/volume2/other", "/volume3/@database"});
        }
    }
}

// The root of a USB or eSATA share is its users' to write (here a 0777
// volume root stands for one): what a user puts at a service folder's name
// is never taken for the folder. Setting the service there is refused with
// no link made, and no move reads from it or writes into it: a link to a
// folder of root's would otherwise become the service's folder, and its
// files would be copied out to the user.
TEST_F(ServiceVolumeTest, WhatAUserPutsAtAServiceFolderNameIsRefused)
{
    WriteFile("/var/qvxroot/secret", "root's", 0600);
    // More than any volume holds: a move that measured the folder a link
    // leads to would report no room rather than refuse the link.
    const int big = creat("/var/qvxroot/big", 0600);
    ASSERT_TRUE(big >= 0 && ftruncate(big, 1LL << 40) == 0 && close(big) == 0);
    ASSERT_EQ(chmod("/var/qvxroot", 0700), 0);
    ASSERT_EQ(chmod("/volume2", 0777), 0);
    ASSERT_EQ(chmod("/volume3", 0777), 0);
    struct Plant {
        const char* what;
        std::function<int(const char*)> make;
    } plants[] = {
        {"a link to a folder of root's", [](const char* at) { return symlink("/var/qvxroot", at); }},
        {"a file",
         [](const char* at) {
             const int fd = creat(at, 0644);
             return fd < 0 ? -1 : close(fd);
         }},
        {"a FIFO", [](const char* at) { return mkfifo(at, 0644); }},
    };
    // As the user (uid 1000) would.
    auto plant = [](const Plant& p, const char* at) {
        ASSERT_EQ(InChild([&] { return setuid(1000) == 0 && p.make(at) == 0 ? 0 : 1; }), 0) << at;
    };
    // The download folder from /volume2 to /volume3.
    auto moveRefused = [] {
        EXPECT_EQ(InChild([] {
                      TENV_SERVICE_SETTING s = Setting(kDownload);
                      qvx::CopyText(s.szVolPath, "/volume2");
                      TLIBCErrSetCode(0);
                      EXPECT_EQ(TENVServiceVolumeChange(&s, "/volume3"), -1);
                      EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
                      return 0;
                  }),
                  0);
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.what);
        RunChecked({"rm", "-rf", "/volume2/@download", "/volume3/@download", "/var/services/download"});
        plant(p, "/volume2/@download");
        EXPECT_EQ(InChild([] {
                      TLIBCErrSetCode(0);
                      EXPECT_EQ(TENVServiceSet(kDownload, "/volume2"), -1);
                      EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
                      // Nor is it the service's data that a volume holds.
                      TENV_SERVICE_SETTING s = Setting(kDownload);
                      char vol[64] = "";
                      EXPECT_EQ(TENVServiceDataSearch(nullptr, &s, vol, sizeof(vol)), 0) << vol;
                      return 0;
                  }),
                  0);
        // As the folder to move from.
        moveRefused();
        EXPECT_EQ(LinkOf(kDownload), "");
        EXPECT_FALSE(PathExists("/volume3/@download/secret"));

        // As the folder to move into.
        RunChecked({"rm", "-rf", "/volume2/@download"});
        Data("/volume2/@download");
        plant(p, "/volume3/@download");
        moveRefused();
        ExpectData("/volume2/@download");
        EXPECT_EQ(Names("/var/qvxroot"), (std::vector<std::string>{"big", "secret"}));
        EXPECT_EQ(ReadFile("/var/qvxroot/secret"), "root's");
    }

    // A service whose link leads through such a link is not linked there:
    // it moves nothing back, and a volume chosen for it anew starts it with
    // a folder of its own.
    RunChecked({"rm", "-rf", "/volume2/@download", "/volume3/@download"});
    plant(plants[0], "/volume2/@download");
    ASSERT_EQ(TENVServiceLinkSet(kDownload, "/volume2/@download"), 0);
    EXPECT_EQ(InChild([] {
                  EXPECT_EQ(Setting(kDownload).bLinked, 0);
                  EXPECT_EQ(TENVServiceSet(kDownload, "/volume3"), 0);
                  EXPECT_EQ(LinkOf(kDownload), "/volume3/@download");
                  EXPECT_EQ(TENVServiceLinkSet(kDownload, "/volume2/@download"), 0);
                  EXPECT_EQ(TENVServiceVolumeAutoSet(kDownload), 0);
                  EXPECT_EQ(LinkOf(kDownload), "/volume3/@download");
                  return 0;
              }),
              0);
    EXPECT_EQ(Names("/volume3/@download"), std::vector<std::string>{});
    EXPECT_EQ(Names("/var/qvxroot"), (std::vector<std::string>{"big", "secret"}));
    EXPECT_EQ(ReadFile("/var/qvxroot/secret"), "root's");
}

// The old folder checked, then swapped for a link to a folder of root's by
// a user who writes the old volume's root (a USB share's; a 0777 root here)
// while the move looks at the room on the new volume: nothing of root's is
// copied, and the move is refused or done from the folder it checked, for
// each way a service's data moves.
TEST_F(ServiceVolumeTest, OldFolderSwappedForALinkAfterItsCheck)
{
    ExternalDisk sdq;
    ASSERT_TRUE(sdq.MakeWhole("sdq", 48 * 2048, "/volumeUSB1/usbshare"));
    ExternalDisk::AnnounceUsb("sdq", 1, 2, "G-sdq", 1);
    WriteFile(TENV_USB_DISK_APPLYING, "sdq=idle\n");
    WriteFile("/var/qvxroot/secret", "root's", 0600);
    ASSERT_EQ(chmod("/var/qvxroot", 0700), 0);
    ASSERT_EQ(chmod("/volume2", 0777), 0);
    struct Row {
        const char* what;
        int id;
        const char* folder;  // below the old volume
        const char* top;     // the name the user renames aside
        const char* vol;     // the new volume
    } rows[] = {
        {"hidden folder to an internal volume", kDownload, "@download", "@download", "/volume3"},
        {"hidden folder to a USB volume", kDownload, "@download", "@download", "/volumeUSB1/usbshare"},
        {"database to an internal volume", kMysql, "@database/mysql", "@database", "/volume3"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string old = std::string("/volume2/") + r.folder, neu = std::string(r.vol) + "/" + r.folder;
        RunChecked({"rm", "-rf", "/volume2/@download", "/volume2/@database", "/volume2/away",
                    std::string(r.vol) + "/@download", std::string(r.vol) + "/@database",
                    std::string(r.vol) + "/@tmp"});
        Data(old);
        KDouble::ClearRecords();
        KDouble::SetRules({std::string("statfs mount=") + r.vol, std::string("stop call=statfs path=") + r.vol});
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            TENV_SERVICE_SETTING s = Setting(r.id);
            qvx::CopyText(s.szVolPath, "/volume2");
            const int rc = TENVServiceVolumeChange(&s, r.vol);
            _exit(rc == 0 ? 10 : rc == -1 ? 11 : 12);
        }
        // The child never stays stopped or unreaped, whatever fails here.
        qvxtest::ReapOnExit reap{pid, {}};
        int status = 0;
        auto stopped = [pid] {
            const std::vector<int> pids = KDouble::Stopped();
            return std::find(pids.begin(), pids.end(), pid) != pids.end();
        };
        while (!stopped() && waitpid(pid, &status, WNOHANG) == 0) {
        }
        ASSERT_TRUE(stopped()) << "ended before it looked at the new volume: " << status;
        const std::string top = std::string("/volume2/") + r.top;
        ASSERT_EQ(InChild([&] {
                      if (setuid(1000) != 0 || rename(top.c_str(), "/volume2/away") != 0) {
                          return 1;
                      }
                      if (old != top && mkdir(top.c_str(), 0755) != 0) {
                          return 1;
                      }
                      return symlink("/var/qvxroot", old.c_str()) == 0 ? 0 : 1;
                  }),
                  0);
        ASSERT_EQ(kill(pid, SIGCONT), 0);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        reap.pid = 0;
        ASSERT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 10 || WEXITSTATUS(status) == 11)) << status;
        EXPECT_FALSE(PathExists(neu + "/secret"));
        EXPECT_EQ(Names("/var/qvxroot"), std::vector<std::string>{"secret"});
        EXPECT_EQ(ReadFile("/var/qvxroot/secret"), "root's");
        if (WEXITSTATUS(status) == 10) {
            // Compared whole, not printed: 70000 bytes.
            EXPECT_TRUE(ReadFile(neu + "/ibdata1") == std::string(70000, 'x'));
            EXPECT_EQ(ReadFile(neu + "/db/t.frm"), "table");
        } else {
            EXPECT_FALSE(PathExists(neu));
        }
        // The folder the user put aside is not the move's to give up.
        const std::string aside = "/volume2/away" + old.substr(top.size());
        EXPECT_TRUE(ReadFile(aside + "/ibdata1") == std::string(70000, 'x'));
        EXPECT_EQ(ReadFile(aside + "/db/t.frm"), "table");
        KDouble::SetRules({});
    }
}

// On a USB share whose root its users write (0777 here), a user renames
// another service's folder ("@spool", with files the user cannot remove)
// to the name of the folder a service is being moved to, before the move
// or while it copies: that folder is not the move's to replace. The move
// fails with nothing changed; with nothing at the name it moves as ever.
TEST_F(ServiceVolumeTest, AFolderAUserRenamedToTheTargetIsNotReplaced)
{
    ExternalDisk sdq;
    ASSERT_TRUE(sdq.MakeWhole("sdq", 48 * 2048, "/volumeUSB1/usbshare"));
    ExternalDisk::AnnounceUsb("sdq", 1, 2, "G-sdq", 1);
    WriteFile(TENV_USB_DISK_APPLYING, "sdq=idle\n");
    ASSERT_EQ(chmod("/volumeUSB1/usbshare", 0777), 0);
    const std::string spool = "/volumeUSB1/usbshare/@spool", target = "/volumeUSB1/usbshare/@download";
    enum class When { kNever, kBefore, kDuringTheCopy };
    for (When when : {When::kBefore, When::kDuringTheCopy, When::kNever}) {
        SCOPED_TRACE(static_cast<int>(when));
        RunChecked({"rm", "-rf", spool, target, "/volume2/@download", "/volumeUSB1/usbshare/@tmp"});
        Data("/volume2/@download");
        ASSERT_EQ(TENVServiceLinkSet(kDownload, "/volume2/@download"), 0);
        WriteFile(spool + "/job1", "queued print job");
        RunChecked({"chown", "-R", "1024:100", spool});
        auto renameSpool = [&] {
            return AsUser(1000, [&] { return rename(spool.c_str(), target.c_str()) == 0 ? 0 : 1; });
        };
        if (when == When::kBefore) {
            ASSERT_EQ(renameSpool(), 0);
        }
        KDouble::SetRules(
            {when == When::kDuringTheCopy ? "stop call=mkdir path=/volumeUSB1/usbshare/@tmp/*/@download" : "# none"});
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            TLIBCErrSetCode(0);
            const int rc = TENVServiceSet(kDownload, "/volumeUSB1/usbshare");
            _exit(rc == 0 ? 0 : TLIBCErrGet() == TENV_ERR_FOLDER_REMOVE ? 1 : 2);
        }
        int status = 0;
        if (when == When::kDuringTheCopy) {
            auto stopped = [pid] {
                const std::vector<int> pids = KDouble::Stopped();
                return std::find(pids.begin(), pids.end(), pid) != pids.end();
            };
            while (!stopped() && waitpid(pid, &status, WNOHANG) == 0) {
            }
            EXPECT_TRUE(stopped()) << "ended before its copy began: " << status;
            EXPECT_EQ(renameSpool(), 0);
            kill(pid, SIGCONT);
        }
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        KDouble::SetRules({});
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_TRUE(Names("/volumeUSB1/usbshare/@tmp").empty());
        if (when == When::kNever) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            ExpectData(target);
            EXPECT_EQ(ReadFile(spool + "/job1"), "queued print job");
            EXPECT_EQ(LinkOf(kDownload), target);
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(Names(target), std::vector<std::string>{"job1"});
        EXPECT_EQ(ReadFile(target + "/job1"), "queued print job");
        ExpectData("/volume2/@download");
        EXPECT_EQ(LinkOf(kDownload), "/volume2/@download");
    }
}

// A service set to the volume it is on moves nothing and keeps its link.
TEST_F(ServiceVolumeTest, SettingTheSameVolumeChangesNothing)
{
    Data("/volume2/@database/mysql");
    Data("/volume2/@download");
    ASSERT_EQ(TENVServiceLinkSet(kMysql, "/volume2/@database/mysql"), 0);
    ASSERT_EQ(TENVServiceLinkSet(kDownload, "/volume2/@download"), 0);
    const ino_t mysql = Inode("/var/services/mysql");
    const ino_t download = Inode("/var/services/download");
    EXPECT_EQ(InChild([] {
                  EXPECT_EQ(TENVServiceSet(kMysql, "/volume2"), 0);
                  EXPECT_EQ(TENVServiceSet(kDownload, "/volume2"), 0);
                  // The same volume spelled another way.
                  for (const int id : {kMysql, kDownload}) {
                      TENV_SERVICE_SETTING s = Setting(id);
                      EXPECT_EQ(TENVServiceVolumeChange(&s, "/volume2/"), 0);
                  }
                  return 0;
              }),
              0);
    EXPECT_EQ(Inode("/var/services/mysql"), mysql);
    EXPECT_EQ(Inode("/var/services/download"), download);
    ExpectData("/volume2/@database/mysql");
    ExpectData("/volume2/@download");
    EXPECT_EQ(Names("/volume3"), std::vector<std::string>{"lost+found"});
}

// A volume given by the caller is a volume root as it stands: the service's
// folders are made and replaced right below it.
TEST_F(ServiceVolumeTest, AVolumeIsARootWithoutDotNames)
{
    Data("/volume2/@download");
    ASSERT_EQ(TENVServiceLinkSet(kDownload, "/volume2/@download"), 0);
    EXPECT_EQ(InChild([] {
                  for (const char* vol : {"/volume2/..", "/volume3/../etc", "/volume3/sub", "/volume3x", "/etc"}) {
                      SCOPED_TRACE(vol);
                      TLIBCErrSetCode(0);
                      EXPECT_EQ(TENVServiceSet(kDownload, vol), -1);
                      EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
                      TENV_SERVICE_SETTING s = Setting(kDownload);
                      EXPECT_EQ(TENVServiceVolumeChange(&s, vol), -1);
                  }
                  return 0;
              }),
              0);
    ExpectData("/volume2/@download");
    EXPECT_EQ(LinkOf(kDownload), "/volume2/@download");
    EXPECT_FALSE(PathExists("/@download") || PathExists("/etc/@download") || PathExists("/volume3/sub"));
    EXPECT_EQ(Names("/volume3"), std::vector<std::string>{"lost+found"});
}

// Data larger than the target's free space is not moved at all.
TEST_F(ServiceVolumeTest, DataThatDoesNotFitStaysWhereItIs)
{
    Data("/volume2/@database/mysql");
    Sparse("/volume2/@database/mysql/big", 64ULL << 20);
    ASSERT_EQ(TENVServiceLinkSet(kMysql, "/volume2/@database/mysql"), 0);
    EXPECT_EQ(InChild([] {
                  TENV_SERVICE_SETTING s = Setting(kMysql);
                  TLIBCErrSetCode(0);
                  EXPECT_EQ(TENVServiceVolumeChange(&s, "/volume3"), -1);
                  EXPECT_EQ(TLIBCErrGet(), TENV_ERR_SERVICE_NO_ROOM);
                  return 0;
              }),
              0);
    ExpectData("/volume2/@database/mysql");
    struct stat st {};
    ASSERT_EQ(stat("/volume2/@database/mysql/big", &st), 0);
    EXPECT_EQ(st.st_size, 64LL << 20);
    // Only the folder the database goes into was made.
    EXPECT_EQ(Names("/volume3"), (std::vector<std::string>{"@database", "lost+found"}));
    EXPECT_TRUE(Names("/volume3/@database").empty());
    EXPECT_EQ(LinkOf(kMysql), "/volume2/@database/mysql");

    // The sizes against each other, an exact free size through statfs.
    KDouble::AddRule("statfs mount=/volume3 bsize=1 bavail=70005");
    EXPECT_EQ(CheckTargetFolderSize("mysql", "@database", "/volume2", "/volume3"), 1);
    ASSERT_EQ(unlink("/volume2/@database/mysql/big"), 0);
    EXPECT_EQ(CheckTargetFolderSize("mysql", "@database", "/volume2", "/volume3"), 0);
    EXPECT_EQ(CheckTargetFolderSize("db", "@database/mysql", "/volume2", "/volume3"), 0);
    EXPECT_EQ(CheckTargetFolderSize("@database", nullptr, "/volume2", "/volume3"), 0);
    KDouble::SetRules({"statfs mount=/volume3 bsize=1 bavail=70004"});
    EXPECT_EQ(CheckTargetFolderSize("@database", nullptr, "/volume2", "/volume3"), 1);
    const char* bad[][3] = {{nullptr, "/volume2", "/volume3"},
                            {"", "/volume2", "/volume3"},
                            {"mysql", nullptr, "/volume3"},
                            {"mysql", "/volume2", ""}};
    for (const auto& b : bad) {
        EXPECT_EQ(CheckTargetFolderSize(b[0], "@database", b[1], b[2]), -1);
    }
}

// The hidden download folder moves between internal volumes and to a USB
// volume; with its old folder gone it starts afresh.
TEST_F(ServiceVolumeTest, DownloadFolderMoves)
{
    ExternalDisk sdq;
    ASSERT_TRUE(sdq.MakeWhole("sdq", 48 * 2048, "/volumeUSB1/usbshare"));
    ExternalDisk::AnnounceUsb("sdq", 1, 2, "G-sdq", 1);
    WriteFile(TENV_USB_DISK_APPLYING, "sdq=idle\n");
    Data("/volume2/@download");
    ASSERT_EQ(TENVServiceLinkSet(kDownload, "/volume2/@download"), 0);
    EXPECT_EQ(InChild([] {
                  EXPECT_EQ(TENVServiceSet(kDownload, "/volume3"), 0);
                  ExpectData("/volume3/@download");
                  EXPECT_FALSE(PathExists("/volume2/@download"));
                  EXPECT_EQ(LinkOf(kDownload), "/volume3/@download");

                  EXPECT_EQ(TENVServiceSet(kDownload, "/volumeUSB1/usbshare"), 0);
                  ExpectData("/volumeUSB1/usbshare/@download");
                  EXPECT_FALSE(PathExists("/volume3/@download"));
                  EXPECT_EQ(LinkOf(kDownload), "/volumeUSB1/usbshare/@download");
                  TENV_SERVICE_SETTING usb = Setting(kDownload);
                  EXPECT_TRUE(usb.bExternal);
                  // Moved onto the volume it is on, the data stays.
                  EXPECT_EQ(TENVServiceVolumeChange(&usb, "/volumeUSB1/usbshare"), 0);
                  ExpectData("/volumeUSB1/usbshare/@download");

                  // Its folder gone, the record still names its volume.
                  RunChecked({"rm", "-rf", "/volumeUSB1/usbshare/@download"});
                  TENV_SERVICE_SETTING s = Setting(kDownload);
                  EXPECT_EQ(TENVServiceVolumeChange(&s, "/volume2"), 0);
                  EXPECT_TRUE(Names("/volume2/@download").empty());
                  return 0;
              }),
              0);
    struct stat st {};
    ASSERT_EQ(stat("/volume2/@download", &st), 0);
    EXPECT_EQ(st.st_uid, 1024u);
    EXPECT_EQ(st.st_gid, 100u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// Shared-folder services get a share owned by "admin"; surveillance is only
// read by guests; an existing share of the name is used as it is.
TEST_F(ServiceVolumeTest, SharedFolderServicesGetTheirShare)
{
    WriteFile("/tmp/webfm/u1.webfm.domain.validshare", "");
    EXPECT_EQ(InChild([] {
                  EXPECT_EQ(TENVServiceSet(kPhoto, "/volume2"), 0);
                  EXPECT_EQ(TENVServiceSet(kSurveillance, "/volume3"), 0);
                  return 0;
              }),
              0);
    struct Want {
        const char* name;
        const char* path;
        const char* rw;
        const char* ro;
        int fType;
    } wants[] = {{"photo", "/volume2/photo", "admin", "", 2},
                 {"surveillance", "/volume3/surveillance", "", "admin", 1}};
    for (const Want& w : wants) {
        SharesTest::Got g = SharesTest::Get(w.name);
        EXPECT_EQ(g.rc, 0) << w.name;
        EXPECT_EQ(g.path, w.path);
        EXPECT_EQ(g.comment, "System default shared folder");
        EXPECT_EQ(g.rw, w.rw);
        EXPECT_EQ(g.ro, w.ro);
        EXPECT_EQ(g.deny, "");
        EXPECT_EQ(g.fType, w.fType);
        EXPECT_EQ(g.browseable, 1);
        EXPECT_EQ(g.flags, TENVShareDefaultFlagsGet(w.name));
        EXPECT_TRUE(PathExists(w.path));
    }
    EXPECT_EQ(LinkOf(kPhoto), "/volume2/photo");
    EXPECT_EQ(LinkOf(kSurveillance), "/volume3/surveillance");
    // The file services reloaded: the file manager's share list is dropped.
    EXPECT_FALSE(PathExists("/tmp/webfm/u1.webfm.domain.validshare"));

    // An existing share of the name, under its own spelling, stays as it is.
    Shares(SharesTest::Section("Web", "/volume3/Web"));
    RunChecked({"mkdir", "-p", "/volume3/Web"});
    EXPECT_EQ(InChild([] {
                  EXPECT_EQ(TENVServiceSet(kWeb, "/volume3"), 0);
                  return 0;
              }),
              0);
    EXPECT_EQ(LinkOf(kWeb), "/volume3/Web");
    EXPECT_EQ(SharesTest::Get("web").rw, "");
    EXPECT_FALSE(PathExists("/volume3/web"));
}

// A service without a volume gets the one chosen for it; a linked one stays.
TEST_F(ServiceVolumeTest, AutoSetByShareName)
{
    RunChecked({"mkdir", "-p", "/volume3/@spool"});
    EXPECT_EQ(InChild([] {
                  EXPECT_EQ(TENVServiceShareVolumeSet("download"), 0);
                  EXPECT_EQ(LinkOf(kDownload), "/volume1/@download");
                  EXPECT_EQ(TENVServiceShareVolumeSet("printer"), 0);
                  EXPECT_EQ(LinkOf(kSpool), "/volume3/@spool");
                  EXPECT_EQ(TENVServiceVolumeAutoSet(kSpool), 0);
                  EXPECT_EQ(LinkOf(kSpool), "/volume3/@spool");
                  EXPECT_EQ(TENVServiceShareVolumeSet("Download"), -1);
                  EXPECT_EQ(TENVServiceShareVolumeSet(nullptr), -1);
                  EXPECT_EQ(TENVServiceVolumeAutoSet(12), -1);
                  return 0;
              }),
              0);
    EXPECT_TRUE(PathExists("/volume1/@download"));
}

// Each kind's share or folder goes; a link turned elsewhere removes nothing.
TEST_F(ServiceVolumeTest, RemovingShareOrFolder)
{
    Data("/volume2/@download");
    Data("/volume2/@database/mysql");
    ASSERT_EQ(TENVServiceLinkSet(kDownload, "/volume2/@download"), 0);
    ASSERT_EQ(TENVServiceLinkSet(kMysql, "/volume2/@database/mysql"), 0);
    EXPECT_EQ(InChild([] {
                  EXPECT_EQ(TENVServiceSet(kPhoto, "/volume2"), 0);
                  for (int id : {kPhoto, kDownload, kMysql}) {
                      TENV_SERVICE_SETTING s = Setting(id);
                      EXPECT_EQ(TENVServiceShareRemove(&s), 0) << id;
                  }
                  EXPECT_EQ(SharesTest::Get("photo").err, TENV_ERR_NO_SHARE);
                  // No share left to remove.
                  TENV_SERVICE_SETTING s = Setting(kPhoto);
                  EXPECT_EQ(TENVServiceShareRemove(&s), -1);
                  EXPECT_EQ(TLIBCErrGet(), TENV_ERR_NO_SHARE);
                  return 0;
              }),
              0);
    EXPECT_FALSE(PathExists("/volume2/@download"));
    EXPECT_FALSE(PathExists("/volume2/@database/mysql"));
    EXPECT_TRUE(PathExists("/volume2/@database"));

    // Links towards the root, a volume root, another folder, or through a
    // link of the folder's name.
    Data("/volume2/keep");
    ASSERT_EQ(symlink("/volume2", "/volume3/@download"), 0);
    for (const char* target : {"/", "/volume2", "/volume2/keep", "/volume3/@download", "/volume2/@database/../keep"}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(TENVServiceLinkSet(kDownload, target), 0);
        TENV_SERVICE_SETTING s = Setting(kDownload);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVServiceShareRemove(&s), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        ExpectData("/volume2/keep");
        EXPECT_TRUE(PathExists("/etc/passwd"));
    }
    // A link to a folder that is not there removes nothing and succeeds.
    ASSERT_EQ(TENVServiceLinkSet(kDownload, "/volume2/@download"), 0);
    TENV_SERVICE_SETTING s = Setting(kDownload);
    EXPECT_EQ(TENVServiceShareRemove(&s), 0);

    // The service's folder on a volume root a user writes (a USB share's),
    // put aside by the user for a link to another volume's folder of that
    // name: the link goes, what it leads to stays.
    Data("/volume2/@download");
    ASSERT_EQ(unlink("/volume3/@download"), 0);
    ASSERT_EQ(chmod("/volume3", 0777), 0);
    ASSERT_EQ(
        InChild([] { return setuid(1000) == 0 && symlink("/volume2/@download", "/volume3/@download") == 0 ? 0 : 1; }),
        0);
    ASSERT_EQ(TENVServiceLinkSet(kDownload, "/volume3/@download"), 0);
    s = Setting(kDownload);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVServiceShareRemove(&s), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    ExpectData("/volume2/@download");
}

TEST_F(ServiceVolumeTest, DirIsEmpty)
{
    RunChecked({"mkdir", "-p", "/volume2/empty", "/volume2/full"});
    WriteFile("/volume2/full/.f", "");
    WriteFile("/volume2/file", "");
    struct Case {
        const char* path;
        int want;
        int err;
    } cases[] = {
        {"/volume2/empty", 1, 0},
        {"/volume2/full", 0, 0},
        {"/volume2/missing", 0, TENV_ERR_NOT_DIR_MIDDLE},
        {"/volume2/file", 0, TENV_ERR_NOT_DIR_MIDDLE},
        {"", 0, TLIBC_ERR_BAD_PARAM},
        {nullptr, 0, TLIBC_ERR_BAD_PARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path != nullptr ? c.path : "NULL");
        TLIBCErrSetCode(0);
        EXPECT_EQ(SERVICEIDirIsEmpty(c.path), c.want);
        EXPECT_EQ(TLIBCErrGet(), c.err);
    }
}

}  // namespace
