// Named file locks between processes of the appliance.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "appliance.h"
#include "as_user.h"
#include "lock_holder.h"
#include "core/err.h"
#include "core/info.h"
#include "core/lock.h"
#include "qvx/store_lock.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::ChildHolder;
using qvxtest::FreeForOthers;
using qvxtest::Holder;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Whether this process has a lock file open.
bool HoldsLockFile()
{
    DIR* d = opendir("/proc/self/fd");
    bool found = false;
    while (dirent* e = d ? readdir(d) : nullptr) {
        char target[256] = {};
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(link.c_str(), target, sizeof(target) - 1) > 0 && strncmp(target, "/tmp/lock/", 10) == 0) {
            found = true;
        }
    }
    if (d) {
        closedir(d);
    }
    return found;
}

class LockTest : public ApplianceTest {
protected:
    void TearDown() override
    {
        // Whatever a failed expectation left held goes with the test.
        TLIBCFileUnlock(-16);
        TLIBCFileUnlock(-16);
        TLIBCFileUnlock(-16);
    }
};

TEST_F(LockTest, TableOfLockFiles)
{
    const struct {
        unsigned bit;
        const char* name;
    } rows[] = {
        {0x800, "lock_tenvinfo"},
        {0x10, "lock_pw"},
        {0x20, "lock_gr"},
        {0x80, "lock_rc"},
        {0x100, "lock_host"},
        {0x40, "lock_smb"},
        {0x200, "lock_exports"},
        {0x400, "lock_nw"},
        {0x1000, "lock_apple"},
        {0x2000, "lock_snmp"},
        {0x4000, "lock_win"},
        {0x8000, "lock_tapebkp"},
        {0x10000, "lock_connect"},
        {0x20000, "lock_usbidmap"},
        {0x40000, "lock_duseruid"},
        {0x80000, "lock_dusergid"},
        {0x100000, "lock_fstab"},
        {0x200000, "lock_hotswap"},
        {0x400000, "lock_space"},
        {0x800000, "lock_ttys1"},
        {0x1000000, "lock_srvmgr"},
        {0x2000000, "lock_tenvmount"},
        {0x4000000, "lock_lunbkptask"},
        {0x8000000, "lock_lunbkp_env"},
        {0x10000000, "lock_pkg"},
        {0x20000000, "lock_ftp_currlog"},
        {0x40000000, "lock_sshd_refernce"},
        {0x80000000, "lock_sftp_currlog"},
    };
    // A missing lock folder is made again (root's, 0700) with every lock
    // file (root's, 0600), whatever the umask.
    ASSERT_EQ(system("rm -rf /tmp/lock"), 0);
    const mode_t mask = umask(0);
    ASSERT_EQ(TLIBCFileLock(0x806, 0), 0);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/lock", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(TLIBCFileUnlock(0x800), 0);

    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = std::string("/tmp/lock/") + row.name;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // The bit takes exactly this file: another process finds it busy.
        ASSERT_EQ(TLIBCFileLock(static_cast<int>(row.bit | LOCK_EX | LOCK_NB), 0), 0);
        int busy = InChild([&] {
            int fd = open(path.c_str(), O_RDONLY);
            return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 ? 0 : 1;
        });
        EXPECT_EQ(busy, 0);
        EXPECT_EQ(TLIBCFileUnlock(static_cast<int>(row.bit)), 0);
    }
}

TEST_F(LockTest, NestingIsCountedPerProcess)
{
    ASSERT_EQ(TLIBCFileLock(0x806, 5), 0);
    ASSERT_EQ(TLIBCFileLock(0x806, 5), 0);
    EXPECT_FALSE(FreeForOthers(0x806));
    EXPECT_EQ(TLIBCFileUnlock(0x800), 0);
    EXPECT_FALSE(FreeForOthers(0x806));
    EXPECT_EQ(TLIBCFileUnlock(0x800), 0);
    EXPECT_TRUE(FreeForOthers(0x806));
    // Bits of locks not held are ignored.
    EXPECT_EQ(TLIBCFileUnlock(0x800 | 0x40), 0);
}

// A store's lock: joined by the process that holds it, waited for by any
// other (a forked child included), let go when the last holder ends.
TEST_F(LockTest, StoreLockJoinsInProcessAndExcludesOthers)
{
    auto freeForOthers = [](const char* name) {
        return ApplianceTest::InChild([name] { return qvx::StoreLock(name, 0).ok() ? 0 : 1; }) == 0;
    };
    {
        qvx::StoreLock outer("ddns.conf", 0);
        ASSERT_TRUE(outer.ok());
        {
            qvx::StoreLock inner("ddns.conf", 0);
            EXPECT_TRUE(inner.ok());
        }
        EXPECT_FALSE(freeForOthers("ddns.conf"));
        EXPECT_TRUE(freeForOthers("ntp.conf"));
        struct stat st;
        EXPECT_EQ(lstat("/tmp/lock/store.ddns.conf", &st), 0);
    }
    EXPECT_TRUE(freeForOthers("ddns.conf"));

    ChildHolder held([] {
        // Held until the child ends.
        return (new qvx::StoreLock("ntp.conf", 0))->ok() ? 0 : 1;
    });
    ASSERT_EQ(held.rc(), 0);
    auto t0 = Clock::now();
    TLIBCErrSetCode(0);
    qvx::StoreLock waited("ntp.conf", 1);
    EXPECT_FALSE(waited.ok());
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_LOCK);
    EXPECT_GT(SecondsSince(t0), 0.9);

    for (const char* bad : {"", ".", "..", "a/b", "../lock_smb"}) {
        TLIBCErrSetCode(0);
        EXPECT_FALSE(qvx::StoreLock(bad, 0).ok()) << bad;
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM) << bad;
    }
}

TEST_F(LockTest, SharedThenExclusiveIsRefusedAtOnce)
{
    ASSERT_EQ(TLIBCFileLock(0x805, 0), 0);
    EXPECT_TRUE(FreeForOthers(0x805));  // shared with other readers
    EXPECT_FALSE(FreeForOthers(0x806));

    auto t0 = Clock::now();
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileLock(0x806, 5), -1);
    EXPECT_LT(SecondsSince(t0), 1.0);
    EXPECT_EQ(TLIBCErrGet(), 0x0400);
    // The refused call left no count behind: one unlock frees the lock.
    EXPECT_EQ(TLIBCFileUnlock(0x800), 0);
    EXPECT_TRUE(FreeForOthers(0x806));
}

TEST_F(LockTest, ContentionWithAnotherProcess)
{
    Holder smb(0x46);
    ASSERT_EQ(smb.rc(), 0);

    // Time-out 0: one attempt; "lock_tenvinfo", taken first, is given back.
    auto t0 = Clock::now();
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileLock(0x846, 0), -1);
    EXPECT_LT(SecondsSince(t0), 0.5);
    EXPECT_EQ(TLIBCErrGet(), 0x0400);
    EXPECT_TRUE(FreeForOthers(0x806));

    // Time-out 1: 21 attempts 50 ms apart.
    t0 = Clock::now();
    EXPECT_EQ(TLIBCFileLock(0x846, 1), -1);
    double waited = SecondsSince(t0);
    EXPECT_GT(waited, 0.95);
    EXPECT_LT(waited, 2.5);

    // A lock this process held before the failed request keeps its count.
    ASSERT_EQ(TLIBCFileLock(0x806, 0), 0);
    EXPECT_EQ(TLIBCFileLock(0x846, 0), -1);
    EXPECT_EQ(TLIBCFileUnlock(0x800), 0);
    EXPECT_TRUE(FreeForOthers(0x806));
}

TEST_F(LockTest, RetriesUntilTheHolderLetsGo)
{
    Holder smb(0x46, 300);
    ASSERT_EQ(smb.rc(), 0);
    auto t0 = Clock::now();
    EXPECT_EQ(TLIBCFileLock(0x846, 3), 0);
    EXPECT_GT(SecondsSince(t0), 0.2);
    EXPECT_FALSE(FreeForOthers(0x46));
    EXPECT_EQ(TLIBCFileUnlock(0x840), 0);
}

TEST_F(LockTest, PlantedLockPathsAreRefused)
{
    // A FIFO at a lock's name must not block the locker.
    ASSERT_EQ(TLIBCFileLock(0x806, 0), 0);  // makes the folder
    ASSERT_EQ(TLIBCFileUnlock(0x800), 0);
    ASSERT_EQ(unlink("/tmp/lock/lock_smb"), 0);
    ASSERT_EQ(mkfifo("/tmp/lock/lock_smb", 0644), 0);
    int rc = InChild([] {
        alarm(10);
        return TLIBCFileLock(0x46, 0) == -1 && TLIBCErrGet() == 0x0900 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);

    // A symbolic link is not followed, so nothing is made at its target.
    ASSERT_EQ(unlink("/tmp/lock/lock_smb"), 0);
    ASSERT_EQ(unlink("/tmp/lock/lock_pw"), 0);
    ASSERT_EQ(symlink("/volume1/planted", "/tmp/lock/lock_pw"), 0);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileLock(0x16, 0), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0900);
    EXPECT_FALSE(PathExists("/volume1/planted"));

    // An existing lock file is used as it is, never truncated.
    ASSERT_EQ(unlink("/tmp/lock/lock_pw"), 0);
    ASSERT_TRUE(WriteFile("/tmp/lock/lock_gr", "keep"));
    EXPECT_EQ(TLIBCFileLock(0x26, 0), 0);
    EXPECT_EQ(ReadFile("/tmp/lock/lock_gr"), "keep");
    EXPECT_TRUE(PathExists("/tmp/lock/lock_smb"));
    EXPECT_EQ(TLIBCFileUnlock(0x20), 0);
}

// Whatever stands at the lock folder's name that others could have made or
// entered (a link, a file, another user's folder, root's own folder open to
// others, whose lock files a user may hold open from before it was closed)
// is moved aside whole to a name of its own beside it, never adopted with
// what it holds nor followed; a fresh folder, root's and 0700, takes its
// place, and root's locks go on.
TEST_F(LockTest, ALockFolderOthersCouldHaveEnteredIsMovedAside)
{
    struct Case {
        const char* name;
        const char* plant;  // run as root; "user:" in front: as uid 1000
        int userHolds;      // whether the user holds "lock_tenvinfo" open, locked
    } const cases[] = {
        {"a link to another folder", "mkdir -p /volume1/elsewhere && ln -s /volume1/elsewhere /tmp/lock", 0},
        {"another user's folder", "user:mkdir -m 0777 /tmp/lock && : >/tmp/lock/lock_tenvinfo", 1},
        {"another user's file", "user:: >/tmp/lock", 0},
        {"root's folder open to all", "mkdir /tmp/lock && chmod 0777 /tmp/lock", 0},
        {"root's older folder and files others could open",
         "mkdir /tmp/lock && chmod 0755 /tmp/lock && (umask 022 && : >/tmp/lock/lock_tenvinfo)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system("rm -rf /tmp/lock /tmp/lock.* /volume1/elsewhere"), 0);
        const bool asUser = strncmp(c.plant, "user:", 5) == 0;
        const std::string plant = asUser ? c.plant + 5 : c.plant;
        ASSERT_EQ(asUser ? InChild([&plant] { return qvxtest::BecomeUser(1000) ? system(plant.c_str()) : -1; })
                         : system(plant.c_str()),
                  0);
        struct stat planted {};
        ASSERT_EQ(lstat("/tmp/lock", &planted), 0);
        // A user who holds a lock file open, opened while they could.
        ChildHolder user([] {
            if (!qvxtest::BecomeUser(1000)) {
                return -1;
            }
            const int fd = open("/tmp/lock/lock_tenvinfo", O_RDONLY);
            return fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) == 0 ? 1 : 0;
        });
        ASSERT_EQ(user.rc(), c.userHolds);

        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCINFOSetKeyValue("qvxtest", c.name), 0) << std::hex << TLIBCErrGet();
        EXPECT_TRUE(qvx::StoreLock("ntp.conf", 0).ok());
        EXPECT_EQ(TLIBCFileLock(0x26, 0), 0);
        EXPECT_EQ(TLIBCFileUnlock(0x20), 0);
        struct stat st {};
        ASSERT_EQ(lstat("/tmp/lock", &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_FALSE(PathExists("/volume1/elsewhere/lock_tenvinfo"));
        // What was there stands whole at a name of its own beside it.
        const qvxtest::RunResult aside = Run({"/bin/sh", "-c", "stat -c %i /tmp/lock.*"});
        EXPECT_EQ(aside.out, std::to_string(planted.st_ino) + "\n");
    }
    ASSERT_EQ(system("rm -rf /tmp/lock.* /volume1/elsewhere"), 0);
}

// No other user can open a lock file at all (a shared flock needs only a
// descriptor for reading, and one held for ever would block every writer):
// an older folder and lock files that others could open are moved aside on
// the first lock, and every lock file is made anew, root's, 0600, of one
// link. Root's writers go on while a user tries to hold their locks.
TEST_F(LockTest, NoOtherUserCanOpenALockFile)
{
    ASSERT_EQ(mkdir("/tmp/lock", 0755), 0);
    ASSERT_EQ(chmod("/tmp/lock", 0755), 0);
    ASSERT_TRUE(WriteFile("/tmp/lock/lock_tenvinfo", "", 0644));
    ASSERT_TRUE(WriteFile("/tmp/lock/store.ntp.conf", "", 0644));
    ASSERT_TRUE(WriteFile("/tmp/lock/lock_pw", "", 0600));
    ASSERT_EQ(chown("/tmp/lock/lock_pw", 1000, 1000), 0);
    ASSERT_TRUE(WriteFile("/tmp/kept", "kept", 0644));
    ASSERT_EQ(link("/tmp/kept", "/tmp/lock/lock_gr"), 0);
    const char* const locks[] = {"/tmp/lock/lock_tenvinfo", "/tmp/lock/store.ntp.conf", "/tmp/lock/lock_pw",
                                 "/tmp/lock/lock_gr"};
    // Root's first lock closes them.
    EXPECT_EQ(TLIBCINFOSetKeyValue("qvxtest", "1"), 0);
    EXPECT_TRUE(qvx::StoreLock("ntp.conf", 0).ok());

    // A user who would hold a shared lock on each file they could open, for
    // as long as the test lasts: holds none.
    ChildHolder user([&locks] {
        if (!qvxtest::BecomeUser(1000)) {
            return -1;
        }
        int held = 0;
        for (const char* path : locks) {
            const int fd = open(path, O_RDONLY | O_CLOEXEC);
            held += fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) == 0 ? 1 : 0;
        }
        return held;
    });
    EXPECT_EQ(user.rc(), 0);

    EXPECT_EQ(TLIBCINFOSetKeyValue("qvxtest", "2"), 0);
    EXPECT_TRUE(qvx::StoreLock("ntp.conf", 0).ok());
    EXPECT_EQ(TLIBCFileLock(0x30 | LOCK_EX | LOCK_NB, 0), 0);
    EXPECT_EQ(TLIBCFileUnlock(0x30), 0);
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/lock", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    for (const char* path : locks) {
        SCOPED_TRACE(path);
        ASSERT_EQ(lstat(path, &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(InChild([path] {
                      if (!qvxtest::BecomeUser(1000)) {
                          return 2;
                      }
                      return open(path, O_RDONLY | O_CLOEXEC) < 0 && errno == EACCES ? 0 : 1;
                  }),
                  0);
    }
    ASSERT_EQ(lstat("/tmp/kept", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(ReadFile("/tmp/kept"), "kept");
}

TEST_F(LockTest, ChildrenNeverHoldTheParentsLocks)
{
    ASSERT_EQ(TLIBCFileLock(0x846, 0), 0);
    // After fork: the child closes its copies without releasing anything, and
    // starts with no counts, so its own request meets the parent's lock.
    int rc = InChild([] {
        if (!HoldsLockFile() || TLIBCFileLockCloseAll() != 0 || HoldsLockFile()) {
            return 1;
        }
        return TLIBCFileLock(0x806, 0) == -1 ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(FreeForOthers(0x806));
    EXPECT_FALSE(FreeForOthers(0x46));

    // Programs the parent starts do not inherit the lock descriptors either.
    qvxtest::RunResult ls = Run({"/bin/sh", "-c", "ls -l /proc/$$/fd"});
    EXPECT_EQ(ls.out.find("/tmp/lock"), std::string::npos) << ls.out;
    EXPECT_EQ(TLIBCFileUnlock(0x840), 0);
    EXPECT_TRUE(FreeForOthers(0x846));
}

}  // namespace
