// Runs of the real updater against what local users (uid 1000 here) can put
// in its way: the fixed names in /tmp, the boot lock's semaphore, and a
// package folder in a share they can write, renamed and replaced while the
// run goes on. The run never takes what a user made for root's own, never
// writes through a user's link, and never hangs.
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_holder.h"
#include "e2e.h"
#include "kdouble.h"
#include "updater/boot.h"

namespace e2e {
namespace {

using qvxtest::KDouble;
using qvxtest::PackageSpec;
using qvxtest::RunResult;

constexpr uid_t kUser = 1000;

class PlantedTest : public E2ETest {
protected:
    void SetUp() override
    {
        E2ETest::SetUp();
        if (Installer()) {
            GTEST_SKIP() << "outside the installer environment only";
        }
    }

    // Whether a staged form on the volume is one a user could have made: a
    // link, or a file or folder of another owner.
    static bool UsersStagedForm()
    {
        for (const char* name :
             {"TenvUpgrade.tar", "TenvUpgrade.tar.gz", "TenvUpgradePackages", "TenvUpgradeIndexdb.tgz"}) {
            struct stat st {};
            if (lstat((std::string("/volume1/") + name).c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || st.st_uid != 0)) {
                return true;
            }
        }
        return false;
    }
};

// What a user made first at a name root uses, before the run: the run goes
// on as root's own, or fails before it changes anything; it never blocks.
TEST_F(PlantedTest, WhatAUserMadeFirstNeitherSteersNorStopsTheRun)
{
    const struct {
        const char* what;
        std::function<void()> plant;
        int exit;
        const char* record;
        bool bootDeviceOnly = false;
    } cases[] = {
        // The user's file would take root's records, and the user could then
        // write a success over a failure.
        {"a user's progress file",
         [] {
             ASSERT_EQ(AsUser(kUser,
                              [] {
                                  int fd = open(kProgressFile, O_WRONLY | O_CREAT | O_EXCL, 0666);
                                  return fd >= 0 && write(fd, "R:0:", 4) == 4 && close(fd) == 0 ? 0 : 1;
                              }),
                       0);
         },
         0, "R:0"},
        // A tar unpacked by root keeps a FIFO: read, it would wait for ever.
        {"a FIFO as the kernel image",
         [] {
             const std::string image = std::string(kUpdateDir) + "/zImage";
             ASSERT_EQ(unlink(image.c_str()), 0);
             ASSERT_EQ(mkfifo(image.c_str(), 0644), 0);
         },
         19, "P:-19"},
        // A set a user made first, taken and never given back: the wait for
        // the boot lock runs out and the run goes on without it.
        {"a boot lock a user made and holds",
         [] {
             int earlier = semget(TENV_BOOT_SEM_KEY, 1, 0);
             if (earlier >= 0) {
                 semctl(earlier, 0, IPC_RMID);
             }
             ASSERT_EQ(AsUser(kUser,
                              [] {
                                  int id = semget(TENV_BOOT_SEM_KEY, 1, IPC_CREAT | IPC_EXCL | 0666);
                                  return id >= 0 && semctl(id, 0, SETVAL, 0) == 0 ? 0 : 1;
                              }),
                       0);
         },
         0, "R:0", true},
    };
    for (const auto& c : cases) {
        if (c.bootDeviceOnly && !BootDevice()) {
            continue;
        }
        SCOPED_TRACE(c.what);
        Fresh();
        const std::string before = DeviceState();
        const PackageSpec spec = Package();
        ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, spec));
        c.plant();
        // A run that would block for good is ended, and fails the case.
        RunResult r = Run({"/usr/bin/timeout", "-s", "KILL", "120", std::string(kUpdateDir) + "/updater"});
        EXPECT_EQ(r.exitCode, c.exit) << r.err;
        EXPECT_EQ(Progress(), c.record);
        struct stat st {};
        ASSERT_EQ(lstat(kProgressFile, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0);
        if (c.exit == 0) {
            ExpectImagesInstalled(spec);
        } else {
            EXPECT_TRUE(DeviceState() == before) << "the device was changed";
            EXPECT_FALSE(PathExists("/volume1/TenvUpgrade.tar"));
        }
        int id = semget(TENV_BOOT_SEM_KEY, 1, 0);
        if (id >= 0) {
            semctl(id, 0, IPC_RMID);
        }
    }
}

// The update lock lies in /tmp/lock: a user who made that name first (a
// folder of theirs, or a link to one) and holds a file at the lock's name, or
// keeps a FIFO there, neither stops an update nor takes its lock for one.
TEST_F(PlantedTest, AUsersLockFolderNeitherStopsNorLocksTheRun)
{
    if (Profile() != "flash8") {
        GTEST_SKIP() << "the lock is the same on every appliance";
    }
    const std::string mine = "/tmp/mine";
    const struct {
        const char* what;
        bool link;  // /tmp/lock a link to the user's folder, else the folder itself
        bool fifo;  // a FIFO at the lock's name, else a file the user holds locked
    } cases[] = {
        {"the user's folder, the lock's name held", false, false},
        {"a link to the user's folder, a FIFO at the lock's name", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        const PackageSpec spec = Package();
        ASSERT_TRUE(qvxtest::BuildPackage(kUpdateDir, spec));
        const std::string folder = c.link ? mine : "/tmp/lock";
        const std::string name = folder + "/lock_update_run";
        ASSERT_EQ(AsUser(kUser,
                         [&] {
                             return mkdir(folder.c_str(), 0777) == 0 && chmod(folder.c_str(), 0777) == 0 &&
                                            (!c.link || symlink(mine.c_str(), "/tmp/lock") == 0) &&
                                            (!c.fifo || mkfifo(name.c_str(), 0666) == 0)
                                        ? 0
                                        : 1;
                         }),
                  0);
        qvxtest::ChildHolder user([&] {
            if (c.fifo || setgid(kUser) != 0 || setuid(kUser) != 0) {
                return 0;
            }
            int fd = open(name.c_str(), O_RDWR | O_CREAT, 0666);
            return fd >= 0 && flock(fd, LOCK_EX) == 0 ? 0 : 1;
        });
        ASSERT_EQ(user.rc(), 0);
        RunResult r = Run({"/usr/bin/timeout", "-s", "KILL", "120", std::string(kUpdateDir) + "/updater"});
        EXPECT_EQ(r.exitCode, 0) << r.err << SyslogText();
        EXPECT_EQ(Progress(), "R:0");
        ExpectImagesInstalled(spec);
        struct stat st {};
        ASSERT_EQ(lstat("/tmp/lock/lock_update_run", &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 077) == 0) << std::oct << st.st_mode;
        ASSERT_EQ(lstat("/tmp/lock", &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 077) == 0) << std::oct << st.st_mode;
    }
}

// The progress file an earlier build made open to all to read: a user who
// opened it may hold its lock for as long as they like (a lock of the open
// file needs no right to write it), and every record of root's, the final
// one too, would be skipped, leaving an earlier run's "R:0" as the outcome
// of a failed run. The run makes the file afresh, 0600, whatever lock a user
// holds on the earlier one, and its records land.
TEST_F(PlantedTest, AUsersLockOnAnEarlierProgressFileSilencesNoRecord)
{
    if (Profile() != "flash8") {
        GTEST_SKIP() << "the progress file is the same on every appliance";
    }
    for (int lock : {LOCK_SH, LOCK_EX}) {
        SCOPED_TRACE(lock == LOCK_SH ? "a shared lock" : "an exclusive lock");
        Fresh();
        ASSERT_TRUE(WriteFile(kProgressFile, "R:0:      ", 0644));
        qvxtest::ChildHolder user([lock] {
            if (setgid(1001) != 0 || setuid(1001) != 0) {
                return 1;
            }
            int fd = open(kProgressFile, O_RDONLY);
            return fd >= 0 && flock(fd, lock) == 0 ? 0 : 1;
        });
        ASSERT_EQ(user.rc(), 0);
        // A package of the installed build: refused by the analysis.
        PackageSpec same = Package();
        same.buildNumber = qvxtest::InstalledVersion(Profile()).buildNumber;
        RunResult refused = Update(same);
        EXPECT_EQ(refused.exitCode, 10) << refused.err;
        EXPECT_EQ(Progress(), "A:-10");
        struct stat st {};
        ASSERT_EQ(lstat(kProgressFile, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 07777) == 0600) << std::oct << st.st_mode;
        if (lock == LOCK_EX) {  // one good run shows it for both
            RunResult good = Update(Package());
            EXPECT_EQ(good.exitCode, 0) << good.err;
            EXPECT_EQ(Progress(), "R:0");
        }
    }
}

// The update folder lies in a share any user may write: the user renames it
// and puts a folder of their own at its name while the run goes on, at the
// backups (links at the backups' names to a file only root may read) or after
// them (a kernel of their own, links for the packages). The run is stopped
// there by the kernel double and goes on once the folder is swapped.
TEST_F(PlantedTest, UpdateFolderInAShareSwappedDuringTheRun)
{
    if (Profile() != "flash8") {
        GTEST_SKIP() << "laid out for the 8-partition flash";
    }
    const std::string share = "/volume1/share";
    const std::string dir = share + "/upd@te";
    const std::string victim = "/usr/tenv/etc/victim";
    const struct {
        const char* when;
        std::string stop;
    } cases[] = {
        {"at the backups", "stop call=open path=" + dir + "/b@ckup/mtd_RedBoot"},
        {"after the backups", "stop call=ioctl req=MEMUNLOCK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        Fresh();
        const std::string before = DeviceState();
        ASSERT_TRUE(WriteFile(victim, "only root reads this", 0600));
        ASSERT_TRUE(WriteFile(share + "/mine/file", "the user's"));
        ASSERT_EQ(Run({"/bin/chown", "-R", "1000:1000", share + "/mine"}).exitCode, 0);
        ASSERT_EQ(chmod(share.c_str(), 0777), 0);
        const PackageSpec spec = Package();
        ASSERT_TRUE(qvxtest::BuildPackage(dir, spec));
        // The user's kernel fits the plan made from the package's.
        const std::string userKernel(spec.Image("zImage")->data.size(), 'u');
        std::vector<std::string> backups;
        for (const FisEntry& e : Fis()) {
            backups.push_back(dir + "/b@ckup/mtd_" + e.name);
        }
        KDouble::SetRules({c.stop});

        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execl((dir + "/updater").c_str(), (dir + "/updater").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Until the run stops at its point, or ends before it.
        int status = 0;
        bool ended = false;
        std::vector<int> stopped;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!(ended = waitpid(pid, &status, WNOHANG) == pid) && (stopped = KDouble::Stopped()).empty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the run neither stopped nor ended";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!ended) {
            EXPECT_EQ(AsUser(kUser,
                             [&] {
                                 bool ok = rename(dir.c_str(), (share + "/taken").c_str()) == 0 &&
                                           mkdir(dir.c_str(), 0755) == 0 && mkdir((dir + "/b@ckup").c_str(), 0755) == 0;
                                 for (const std::string& backup : backups) {
                                     ok = ok && symlink(victim.c_str(), backup.c_str()) == 0;
                                 }
                                 int fd = open((dir + "/zImage").c_str(), O_WRONLY | O_CREAT, 0644);
                                 ok = ok && fd >= 0 &&
                                      write(fd, userKernel.data(), userKernel.size()) == ssize_t(userKernel.size());
                                 close(fd);
                                 return ok && symlink((share + "/mine").c_str(), (dir + "/packages").c_str()) == 0 &&
                                                symlink((share + "/mine/file").c_str(),
                                                        (dir + "/indexdb.tgz").c_str()) == 0
                                            ? 0
                                            : 1;
                             }),
                      0);
            KDouble::SetRules({});
            kill(stopped.front(), SIGCONT);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        KDouble::SetRules({});
        EXPECT_TRUE(ReadFile(victim) == "only root reads this") << "a root file was written through a link";
        EXPECT_EQ(qvxtest::FlashChip::Image().find(userKernel), std::string::npos)
            << "the user's kernel is on the flash";
        EXPECT_FALSE(UsersStagedForm());
        EXPECT_EQ(ReadFile(share + "/mine/file"), "the user's");
        // The folder a user could rename is never taken.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        EXPECT_EQ(Progress(), "A:-3");
        EXPECT_TRUE(DeviceState() == before) << "the flash was changed";
        EXPECT_FALSE(PathExists("/volume1/TenvUpgrade.tar"));
    }
}

}  // namespace
}  // namespace e2e
