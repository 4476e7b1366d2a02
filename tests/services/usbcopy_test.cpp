// The copy button's destination share per device type, its fallback to
// "public", and the signal that tells the hardware-event daemon about room.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_holder.h"
#include "core/err.h"
#include "core/lock.h"
#include "core/mresult.h"
#include "homes_fixture.h"
#include "kdouble.h"
#include "services/usbcopy.h"
#include "shares/share_set.h"
#include "sleeper.h"

namespace {

using qvxtest::KDouble;
using qvxtest::Sleeper;
using Signals = std::vector<std::string>;

// Fixture for the copy-button destination. Each setup turns on both copy features, defines the
// shares "public" and "photo", and creates their folders on disk. Folder and Set wrap the read and
// write calls so cases can compare plain strings.
class UsbCopyTest : public qvxtest::HomesTest {
protected:
    void SetUp() override
    {
        HomesTest::SetUp();
        // Both features are on by default; DaemonIsSignalledOnlyWhereCopyingIsSupported shows that
        // with both off the daemon is not signalled.
        AddDefault("usbcopy", "yes");
        AddDefault("sdcopy", "yes");
        // "public" is the share the destination falls back to; "photo" is a second share to switch
        // to.
        SetShares(Section("public", "/volume1/public") + Section("photo", "/volume1/photo"));
        WriteFile("/volume1/public/.keep", "");
        WriteFile("/volume1/photo/.keep", "");
    }
    // Reads the stored destination. A negative result maps to "error" and zero maps to "" whatever
    // the buffer holds. A positive result returns the buffer's text, so an unset destination and a
    // failure stay distinct.
    static std::string Folder(int type)
    {
        char buf[492] = "untouched";
        int rc = USBCopyReadDestFolder(type, buf, sizeof(buf));
        return rc < 0 ? "error" : rc == 0 ? "" : buf;
    }
    // A null name passes a null share, which clears the destination. Otherwise the share is looked
    // up by name, handed to the setter and freed, whatever the setter returned.
    static int Set(int type, const char* name)
    {
        if (name == nullptr) {
            return USBCopySetDestFolder(type, nullptr);
        }
        TENV_SHARE* share = nullptr;
        // A failed lookup is reported with the share's name so the case can be told apart in the
        // output.
        EXPECT_EQ(TENVShareGet(name, &share), 0) << name;
        int rc = USBCopySetDestFolder(type, share);
        TENVShareFree(share);
        return rc;
    }
};

// The daemon gets USR1 when the destination's free bytes exceed the device's used bytes, and USR2
// otherwise. With 400 blocks used on the device, 400 free on "public" gives USR2 and 401 gives
// USR1. The case past 32 bits uses 1310720 used blocks (5368709120 bytes) against 1572864 free
// (6442450944 bytes), so both byte counts exceed 32 bits and the check still yields USR1.
TEST_F(UsbCopyTest, RoomOnTheDestinationDecidesTheSignal)
{
    // The device uses 400 blocks of 4 KiB.
    const std::string device = "statfs mount=/volumeUSB1/usbshare bsize=4096 blocks=1000 bavail=600";
    // A destination on a stick of its own: pulled (its folder left on the
    // root file system), or mounted read-write or read-only. Its figures say
    // there is room, wherever the path leads.
    enum Stick { kNoStick, kPulled, kMounted, kReadOnly };
    // 4000 free blocks against the device's 400 used: room, if these figures are believed.
    const std::string room = "statfs mount=/volumeUSB2/usbshare bsize=4096 blocks=5000 bavail=4000";
    // type is 1 or 2, and 3 - type is the other one. applying holds the contents of the device
    // record, or null for no record. rules are the statfs answers the measurements see. detects
    // counts the "--detect" calls made to the camera tool.
    struct Case {
        const char* what;
        int type;
        const char* applying;
        std::vector<std::string> rules;
        Signals signals;
        size_t detects;
        Stick stick = kNoStick;
    } cases[] = {
        {"as many bytes free as used",
         1,
         "usbcopydev=\"sdq\"\nusbcopypath=\"/volumeUSB1/usbshare\"\n",
         {device, "statfs mount=/volume1/public bsize=4096 blocks=5000 bavail=400"},
         {"USR2"},
         0},
        {"one block more",
         1,
         "usbcopydev=\"sdq\"\nusbcopypath=\"/volumeUSB1/usbshare\"\n",
         {device, "statfs mount=/volume1/public bsize=4096 blocks=5000 bavail=401"},
         {"USR1"},
         0},
        {"figures past 32 bits",
         1,
         "usbcopydev=\"sdq\"\nusbcopypath=\"/volumeUSB1/usbshare\"\n",
         {"statfs mount=/volumeUSB1/usbshare bsize=4096 blocks=1310730 bavail=10",
          "statfs mount=/volume1/public bsize=4096 blocks=2000000 bavail=1572864"},
         {"USR1"},
         0},
        {"an SD card",
         2,
         "usbcopydev=\"sdq\"\nsdcopydev=\"mmc\"\nsdcopypath=\"/volumeUSB1/usbshare\"\n",
         {device, "statfs mount=/volume1/public bsize=4096 blocks=5000 bavail=100"},
         {"USR2"},
         0},
        {"no waiting device", 1, "sdcopydev=\"mmc\"\nsdcopypath=\"/volumeUSB1/usbshare\"\n", {}, {}, 1},
        {"no applying file", 2, nullptr, {}, {}, 1},
        {"no mount path", 1, "usbcopydev=\"sdq\"\n", {}, {}, 0},
        {"the device not measurable", 1, "usbcopydev=\"sdq\"\nusbcopypath=\"/volumeUSB1/gone\"\n", {}, {}, 0},
        {"the destination's stick mounted",
         1,
         "usbcopydev=\"sdq\"\nusbcopypath=\"/volumeUSB1/usbshare\"\n",
         {device, room},
         {"USR1"},
         0,
         kMounted},
        {"the destination's stick pulled",
         1,
         "usbcopydev=\"sdq\"\nusbcopypath=\"/volumeUSB1/usbshare\"\n",
         {device, room},
         {"USR2"},
         0,
         kPulled},
        {"the destination's volume read-only",
         2,
         "sdcopydev=\"mmc\"\nsdcopypath=\"/volumeUSB1/usbshare\"\n",
         {device, room},
         {"USR2"},
         0,
         kReadOnly},
    };
    // SetUp runs again for each case so no settings, shares or record carry over from the case
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The device's mount path exists in every case; only "/volumeUSB1/gone" does not.
        WriteFile("/volumeUSB1/usbshare/.keep", "");
        if (c.applying != nullptr) {
            WriteFile(USBCOPY_APPLYING_FILE, c.applying);
        }
        // The stick cases save "stick" as the destination, so the room is measured on the second
        // USB path.
        const char* dest = c.stick == kNoStick ? "public" : "stick";
        if (c.stick != kNoStick) {
            // The share list is replaced so that "stick" lies on "/volumeUSB2/usbshare".
            SetShares(Section("public", "/volume1/public") + Section("stick", "/volumeUSB2/usbshare"));
            ASSERT_TRUE(WriteFile("/volumeUSB2/usbshare/.keep", ""));
        }
        // The pulled case mounts nothing, so its folder stays on the root file system. It gets
        // USR2 even though its statfs figures show room.
        if (c.stick == kMounted || c.stick == kReadOnly) {
            ASSERT_EQ(
                mount("qvx-stick", "/volumeUSB2/usbshare", "tmpfs", c.stick == kReadOnly ? MS_RDONLY : 0, nullptr), 0);
        }
        // Installed before the setter runs so every statfs it makes during the case gets these
        // answers.
        KDouble::SetRules(c.rules);
        // The process named in the daemon's pid file, which records the signals it receives.
        Sleeper scemd({"scemd"}, USBCOPY_SCEMD_PID_FILE);
        EXPECT_EQ(Set(c.type, dest), 0);
        EXPECT_EQ(Folder(c.type), dest);
        // Setting one type leaves the other type's destination unset.
        EXPECT_EQ(Folder(3 - c.type), "");
        EXPECT_EQ(scemd.Signals(), c.signals);
        // With no record for this type, the camera tool is asked to detect once. A record without
        // a usable path leads to neither a signal nor a detect.
        EXPECT_EQ(ToolCalls("tenvusbcam"), std::vector<std::string>(c.detects, "--detect"));
    }
}

// Anyone can make "/tmp/usbdiskapplying" first: a record that is not root's
// own regular file with one link is no record. The camera tool looks for a
// device, and no room is measured from the record's path.
TEST_F(UsbCopyTest, APlantedDeviceRecordIsNoRecord)
{
    // A record that, if read, would name a device and its path with room to spare (4000 free
    // blocks against 400 used). Any signal would therefore show the planted record was trusted.
    const std::string record = "usbcopydev=\"sdq\"\nusbcopypath=\"/volumeUSB1/usbshare\"\n";
    struct Plant {
        const char* what;
        std::function<void()> make;
    } plants[] = {
        {"a user's file",
         [&] {
             WriteFile(USBCOPY_APPLYING_FILE, record);
             // Owned by uid 1000 rather than root.
             ASSERT_EQ(chown(USBCOPY_APPLYING_FILE, 1000, 1000), 0);
         }},
        {"root's file others may write", [&] { WriteFile(USBCOPY_APPLYING_FILE, record, 0666); }},
        {"a link to root's record",
         [&] {
             WriteFile("/var/run/record", record);
             // The record's name is a symbolic link to a root-owned regular file.
             ASSERT_EQ(symlink("/var/run/record", USBCOPY_APPLYING_FILE), 0);
         }},
        {"a second name of root's record",
         [&] {
             WriteFile("/tmp/record", record);
             // A hard link: the same file, now with two links.
             ASSERT_EQ(link("/tmp/record", USBCOPY_APPLYING_FILE), 0);
         }},
        {"a FIFO", [] { ASSERT_EQ(mkfifo(USBCOPY_APPLYING_FILE, 0644), 0); }},
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.what);
        SetUp();
        WriteFile("/volumeUSB1/usbshare/.keep", "");
        p.make();
        KDouble::SetRules({"statfs mount=/volumeUSB1/usbshare bsize=4096 blocks=1000 bavail=600",
                           "statfs mount=/volume1/public bsize=4096 blocks=5000 bavail=4000"});
        Sleeper scemd({"scemd"}, USBCOPY_SCEMD_PID_FILE);
        EXPECT_EQ(Set(1, "public"), 0);
        EXPECT_EQ(Folder(1), "public");
        // No signal reaches the daemon: the record was ignored, not measured.
        EXPECT_EQ(scemd.Signals(), Signals{});
        EXPECT_EQ(ToolCalls("tenvusbcam"), std::vector<std::string>{"--detect"});
        // The rejected record's path is written to the system log.
        EXPECT_NE(SyslogText().find(USBCOPY_APPLYING_FILE), std::string::npos);
    }
}

// Clearing stores an empty value rather than deleting the key, reads back as unset and sends USR2.
// Setting "photo" with no device record sent nothing, so USR2 is the only signal.
TEST_F(UsbCopyTest, ClearingWritesAnEmptyValueAndSaysNoRoom)
{
    Sleeper scemd({"scemd"}, USBCOPY_SCEMD_PID_FILE);
    ASSERT_EQ(Set(1, "photo"), 0);
    ASSERT_EQ(Set(1, nullptr), 0);
    EXPECT_NE(ReadFile(TLIBC_INFO_FILE).find("usbcopyfolder=\"\"\n"), std::string::npos);
    EXPECT_EQ(Folder(1), "");
    EXPECT_EQ(scemd.Signals(), Signals{"USR2"});

    // Types of no device change nothing.
    const std::string before = ReadFile(TLIBC_INFO_FILE);
    for (int type : {0, 3, -1}) {
        SCOPED_TRACE(type);
        // The error code is reset so the check sees the code set by this call alone.
        TLIBCErrSetCode(0);
        // Only types 1 and 2 are device types; 0, 3 and -1 all fail with a bad-parameter error.
        EXPECT_EQ(USBCopySetDestFolder(type, nullptr), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        EXPECT_EQ(Folder(type), "error");
    }
    // The failed calls left the settings file byte for byte as it was.
    EXPECT_EQ(ReadFile(TLIBC_INFO_FILE), before);
    EXPECT_EQ(scemd.Signals(), Signals{"USR2"});
}

TEST_F(UsbCopyTest, DaemonIsSignalledOnlyWhereCopyingIsSupported)
{
    Sleeper scemd({"scemd"}, USBCOPY_SCEMD_PID_FILE);
    // Only USR1 and USR2 are passed on; SIGHUP is refused.
    EXPECT_EQ(USBCopyNotifyScemd(SIGUSR1), 0);
    EXPECT_EQ(USBCopyNotifyScemd(SIGHUP), -1);
    EXPECT_EQ(scemd.Signals(), Signals{"USR1"});

    // Overwrites the defaults with usbcopy off, which also drops sdcopy. With neither feature on,
    // the notify and the clear's signal go nowhere, although the clear itself succeeds.
    WriteFile("/etc.defaults/tenvinfo.conf", "usbcopy=\"no\"\n");
    EXPECT_EQ(USBCopyNotifyScemd(SIGUSR2), -1);
    EXPECT_EQ(Set(1, nullptr), 0);
    EXPECT_EQ(scemd.Signals(), Signals{"USR1"});
    // Turning SD copy back on alone is enough for signals to be sent again.
    AddDefault("sdcopy", "yes");
    EXPECT_EQ(USBCopyNotifyScemd(SIGUSR2), 0);
    EXPECT_EQ(scemd.Signals(), (Signals{"USR1", "USR2"}));

    // Never init, never a pid the file does not hold.
    for (const char* pidFile : {"1\n", "0\n", "", "-5\n", "abc\n"}) {
        SCOPED_TRACE(pidFile);
        WriteFile(USBCOPY_SCEMD_PID_FILE, pidFile);
        EXPECT_EQ(USBCopyNotifyScemd(SIGUSR2), -1);
    }
    unlink(USBCOPY_SCEMD_PID_FILE);
    // A missing pid file also fails, and the recorded signals show none of these calls reached the
    // process.
    EXPECT_EQ(USBCopyNotifyScemd(SIGUSR2), -1);
    EXPECT_EQ(scemd.Signals(), (Signals{"USR1", "USR2"}));
}

// An absent, empty or vanished destination for type 1 resolves to "public" when that share exists,
// and to "" when it does not. A share that exists is returned unchanged.
TEST_F(UsbCopyTest, DestinationFallsBackToPublic)
{
    struct Case {
        const char* what;
        const char* conf;  // extra lines of the settings file
        bool hasPublic;
        const char* expected;
    } cases[] = {
        {"absent, public exists", "", true, "public"},
        {"empty, public exists", "usbcopyfolder=\"\"\n", true, "public"},
        {"a vanished share", "usbcopyfolder=\"gone\"\n", true, "public"},
        {"a share that exists", "usbcopyfolder=\"photo\"\n", true, "photo"},
        {"absent, no public", "", false, ""},
        {"a vanished share, no public", "usbcopyfolder=\"gone\"\n", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (!c.hasPublic) {
            // The share list is replaced so that only "photo" exists.
            SetShares(Section("photo", "/volume1/photo"));
        }
        // The settings file holds only the case's lines, so type 2 never has a stored destination.
        WriteFile(TLIBC_INFO_FILE, c.conf);
        char buf[492] = "untouched";
        // The call succeeds even when nothing is found and writes "" over the preset text.
        ASSERT_EQ(USBCopyGetDestFolder(1, buf, sizeof(buf)), 0);
        EXPECT_STREQ(buf, c.expected);
        // After the call, the read for type 1 returns the same name, while type 2 reads as unset.
        EXPECT_EQ(Folder(1), c.expected);
        EXPECT_EQ(Folder(2), "");
    }
    TLIBCErrSetCode(0);
    // A null buffer is refused with a bad-parameter error; so is type 3.
    EXPECT_EQ(USBCopyGetDestFolder(1, nullptr, 10), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    char buf[16];
    EXPECT_EQ(USBCopyGetDestFolder(3, buf, sizeof(buf)), -1);
}

// Returns 1 when the deleted share is the current destination, compared without regard to letter
// case ("Photo" matches "photo"), and 0 otherwise. On a match the destination becomes "public" if
// it exists and was not the share deleted, and "" otherwise.
TEST_F(UsbCopyTest, DeletedDestinationIsReset)
{
    struct Case {
        const char* what;
        bool hasPublic;
        const char* current;
        const char* deleted;
        int rc;
        const char* expected;
    } cases[] = {
        {"public deleted", true, "public", "public", 1, ""},
        {"another share deleted", true, "photo", "photo", 1, "public"},
        {"another share deleted, no public", false, "photo", "photo", 1, ""},
        {"not the destination", true, "photo", "music", 0, "photo"},
        {"letter case aside", true, "Photo", "photo", 1, "public"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (!c.hasPublic) {
            SetShares(Section("photo", "/volume1/photo"));
        }
        // The current destination is stored for SD, type 2, which is the type the calls below use.
        WriteFile(TLIBC_INFO_FILE, std::string("sdcopyfolder=\"") + c.current + "\"\n");
        EXPECT_EQ(USBCopyResetShareFolder(2, c.deleted, c.current), c.rc);
        EXPECT_EQ(Folder(2), c.expected);
    }
    // Invalid types and a null name of either kind give -1.
    for (int type : {0, 3}) {
        EXPECT_EQ(USBCopyResetShareFolder(type, "photo", "photo"), -1);
    }
    EXPECT_EQ(USBCopyResetShareFolder(1, nullptr, "photo"), -1);
    EXPECT_EQ(USBCopyResetShareFolder(1, "photo", nullptr), -1);
}

// A writer of the destination that acts on what it read before (the
// fallback of a vanished destination, a deletion or a rename of the
// destination's share) meets a second administrator who saves "photos" in
// between: the writer is stopped at its first attempt to take the settings
// lock, which the test holds, while the other saves. "photos" stays, and the
// deletion is done. (Deletions and renames cost the most: a row of each kind
// where the type and "public" matter.)
TEST_F(UsbCopyTest, ADestinationSavedMeanwhileStays)
{
    // kFallback starts from the vanished "old"; kDeletion and kRename act on "a", the share the
    // destination names.
    enum Who { kFallback, kDeletion, kRename };
    struct Row {
        Who who;
        int type;
        bool hasPublic;
    };
    const Row rows[] = {
        {kFallback, USBCOPY_TYPE_USB, true}, {kFallback, USBCOPY_TYPE_USB, false}, {kFallback, USBCOPY_TYPE_SD, true},
        {kFallback, USBCOPY_TYPE_SD, false}, {kDeletion, USBCOPY_TYPE_USB, true},  {kDeletion, USBCOPY_TYPE_SD, false},
        {kRename, USBCOPY_TYPE_USB, true},
    };
    for (const auto& [who, type, hasPublic] : rows) {
        SCOPED_TRACE(std::to_string(type) +
                     (who == kFallback   ? " fallback"
                      : who == kDeletion ? " deletion"
                                         : " rename") +
                     (hasPublic ? " with public" : " without public"));
        SetUp();
        SetShares(Section("a", "/volume1/a") + Section("photos", "/volume1/photos") +
                  (hasPublic ? Section("public", "/volume1/public") : ""));
        WriteFile("/volume1/a/.keep", "");
        WriteFile("/volume1/photos/.keep", "");
        // The other type's destination stands, so that nothing but the
        // call's own write takes the lock.
        Setting(type == USBCOPY_TYPE_USB ? "usbcopyfolder" : "sdcopyfolder", who == kFallback ? "old" : "a");
        // The destination this row is about gets "old" or "a" in the line above.
        Setting(type == USBCOPY_TYPE_USB ? "sdcopyfolder" : "usbcopyfolder", "photos");
        TENV_SHARE* photos = nullptr;
        // The share the parent saves while the child is stopped.
        ASSERT_EQ(TENVShareGet("photos", &photos), 0);

        // The parent holds the settings lock exclusively and without waiting, so the child's write
        // cannot proceed until it is released.
        ASSERT_EQ(TLIBCFileLock(TLIBC_LOCK_TENVINFO | LOCK_EX | LOCK_NB, 5), 0);
        // Any flock on the settings lock file stops the process that makes it. KDouble::Stopped
        // later lists the pids that were stopped.
        KDouble::SetRules({"stop call=flock path=/tmp/lock/lock_tenvinfo"});
        // Flushes stdio before fork so buffered output is not written by both processes.
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            // Closes the lock descriptors inherited through fork, so the child has to take the
            // settings lock itself.
            TLIBCFileLockCloseAll();
            if (who == kFallback) {
                char buf[492] = "";
                const int rc = USBCopyGetDestFolder(type, buf, sizeof(buf));
                // The fallback child saves what it got so the parent can check it after the exit.
                _exit(rc == 0 && WriteFile("/tmp/got", buf) ? 0 : 1);
            }
            if (who == kRename) {
                // Renames "a" to "b" with the same folder.
                TENV_SHARE b = Template("b", "/volume1/a");
                _exit(TENVShareSet("a", &b, nullptr) == 0 ? 0 : 1);
            }
            const char* names[] = {"a"};
            TLIBMRESULT* r = TLIBCMResultAlloc();
            const int rc = TENVShareDelete(names, 1, 0, &r);
            // The deletion counts as done only with a zero return, one result item whose code is
            // zero, and no plugin error.
            const bool done = rc == 0 && r != nullptr && r->nItems == 1 && r->code[0] == 0 && r->pluginError == 0;
            TLIBCMResultFree(r);
            _exit(done ? 0 : 1);
        }
        // Reaps the child if an assertion ends the iteration early; setting the pid to 0 later
        // disarms it once the child has been waited for.
        qvxtest::ReapOnExit reap{pid, {}};
        int status = 0;
        std::vector<int> stopped;
        // Spins until the child is stopped at the lock or has exited. The status is filled in only
        // in the exit case.
        while ((stopped = KDouble::Stopped()).empty() && waitpid(pid, &status, WNOHANG) == 0) {
        }
        // A child that exited without trying to lock shows its exit status here.
        EXPECT_EQ(stopped, std::vector<int>{pid}) << "it never tried to write: " << status;
        // The rules are cleared so the parent's own locking during the save is not stopped.
        KDouble::SetRules({});
        EXPECT_EQ(USBCopySetDestFolder(type, photos), 0);
        TENVShareFree(photos);
        // The lock is released before the child resumes, so the child takes it after "photos" is
        // saved.
        ASSERT_EQ(TLIBCFileUnlock(TLIBC_LOCK_TENVINFO), 0);
        if (!stopped.empty()) {
            // Continues the stopped child and waits for its exit.
            ASSERT_EQ(kill(pid, SIGCONT), 0);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        reap.pid = 0;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // The child's write, based on what it read before, did not overwrite the saved "photos".
        EXPECT_EQ(Folder(type), "photos");
        if (who == kFallback) {
            // The fallback saw "photos" after the lock rather than falling back from "old".
            EXPECT_EQ(ReadFile("/tmp/got"), "photos");
        }
    }
}

TEST_F(UsbCopyTest, DefaultShareKeepsItsOwnSpelling)
{
    // The share name's capital letter is returned as spelled in the share list.
    SetShares(Section("Public", "/volume1/public"));
    char buf[492] = "";
    EXPECT_EQ(CheckUsbDefaultFolderExist(2, buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "Public");
    // 4 bytes cannot hold "Public" and its terminator: the share is still reported as existing,
    // but the buffer is left as it was.
    char tiny[4] = "abc";
    EXPECT_EQ(CheckUsbDefaultFolderExist(1, tiny, sizeof(tiny)), 1);
    EXPECT_STREQ(tiny, "abc");
    EXPECT_EQ(USBCopySetFolderToDefault(1), 0);
    EXPECT_EQ(Folder(1), "Public");

    SetShares(Section("photo", "/volume1/photo"));
    // With no share named "public" in any spelling the result is 0; invalid types and a null
    // buffer give -1.
    EXPECT_EQ(CheckUsbDefaultFolderExist(1, buf, sizeof(buf)), 0);
    for (int type : {0, 3}) {
        EXPECT_EQ(CheckUsbDefaultFolderExist(type, buf, sizeof(buf)), -1);
    }
    EXPECT_EQ(CheckUsbDefaultFolderExist(1, nullptr, 10), -1);
}

}  // namespace
