// The storage manager's locks (System V semaphores keyed by lock files, with
// the competing holder in a forked child) and the state files of its running
// jobs, written here with the pids of live children and of reaped ones.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "child_holder.h"
#include "core/err.h"
#include "storage/space.h"
#include "storage/space_lock.h"
#include "storage/space_map_dump.h"
#include "storage/vspace_layer.h"
#include "as_user.h"
#include "user_process.h"
#include "qvx/proc_name.h"
#include "qvx/raii.h"
#include "qvx/sem.h"
#include "qvx/store_lock.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::ChildHolder;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

class SpaceLockTest : public ApplianceTest {};

TEST_F(SpaceLockTest, EachBitTakesTheSemaphoreOfItsFile)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {0x001, "action_batch"},
        {0x080, "action_service"},
        {0x002, "action_lvm_vg"},
        {0x004, "action_iscsi_progress"},
        {0x008, "action_iscsi_lun_conf"},
        {0x010, "action_iscsi_trg_conf"},
        {0x020, "action_iscsi_mapping_conf"},
        {0x040, "action_iscsi_acl_conf"},
        {0x100, "action_lunbkpfile_conf"},
        {0x200, "action_iscsi_family_conf"},
        {0x400, "action_iscsi_snapshot_progress"},
    };
    for (const auto& [bit, name] : cases) {
        SCOPED_TRACE(name);
        const std::string file = "/tmp/space/lock/" + name + ".lock";
        int id = TENVSpaceLock(bit, 0);
        ASSERT_GE(id, 0);
        EXPECT_TRUE(PathExists(file));
        // The key other processes of the appliance compute names this set,
        // which is now taken.
        EXPECT_EQ(semget(ftok(file.c_str(), 0), 1, 0), id);
        EXPECT_EQ(semctl(id, 0, GETVAL), 0);
        EXPECT_EQ(TENVSpaceUnlock(id), 0);
        EXPECT_EQ(semctl(id, 0, GETVAL), 1);
    }
    int n = 0;
    while (gSpaceLockTable[n].bit != 0) {
        n++;
    }
    EXPECT_EQ(n, 11);
    EXPECT_EQ(gSpaceLockTable[n].szPath, nullptr);
}

TEST_F(SpaceLockTest, UnknownBitAndBadIdAreRefused)
{
    for (int bit : {0, 0x003, 0x800, -1}) {
        SCOPED_TRACE(bit);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVSpaceLock(bit, 0), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    }
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVSpaceUnlock(-1), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(SpaceLockTest, SecondTakerTimesOutUntilTheHolderDies)
{
    ChildHolder holder([] { return TENVSpaceLock(SPACE_LOCK_LVM_VG, -1) >= 0 ? 0 : 1; });
    ASSERT_EQ(holder.rc(), 0);

    TLIBCErrSetCode(0);
    auto t0 = Clock::now();
    EXPECT_EQ(TENVSpaceLock(SPACE_LOCK_LVM_VG, 1), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_TIMEOUT);
    EXPECT_GE(SecondsSince(t0), 0.9);
    // Another kind is not held.
    int other = TENVSpaceLock(SPACE_LOCK_BATCH, 0);
    EXPECT_GE(other, 0);
    EXPECT_EQ(TENVSpaceUnlock(other), 0);

    // The holder dies without giving the lock back: the kernel undoes its step.
    holder.Kill();
    t0 = Clock::now();
    int id = TENVSpaceLock(SPACE_LOCK_LVM_VG, 1);
    EXPECT_GE(id, 0);
    EXPECT_LT(SecondsSince(t0), 0.5);
    EXPECT_EQ(TENVSpaceUnlock(id), 0);
}

TEST_F(SpaceLockTest, WaitWithoutLimitGetsTheLockWhenTheHolderGivesItBack)
{
    ChildHolder holder(
        [] {
            int id = TENVSpaceLock(SPACE_LOCK_BATCH, -1);
            if (id < 0) {
                return 1;
            }
            usleep(300 * 1000);
            return TENVSpaceUnlock(id) == 0 ? 0 : 1;
        },
        0);
    auto t0 = Clock::now();
    int id = TENVSpaceLock(SPACE_LOCK_BATCH, -1);
    EXPECT_GE(id, 0);
    EXPECT_EQ(holder.rc(), 0);
    EXPECT_LT(SecondsSince(t0), 5.0);
    EXPECT_EQ(TENVSpaceUnlock(id), 0);
}

void OnAlarm(int) {}

TEST_F(SpaceLockTest, InterruptedWaitGoesOnForTheTimeLeftOnly)
{
    ChildHolder holder([] { return TENVSpaceLock(SPACE_LOCK_SERVICE, -1) >= 0 ? 0 : 1; });
    ASSERT_EQ(holder.rc(), 0);
    struct sigaction sa = {}, old = {};
    sa.sa_handler = OnAlarm;  // no SA_RESTART: the wait sees EINTR
    sigaction(SIGALRM, &sa, &old);
    // Late in the wait, so a wait that started over would last about 1.7 s:
    // far enough from the 1 s limit for a loaded machine.
    ualarm(700 * 1000, 0);
    TLIBCErrSetCode(0);
    auto t0 = Clock::now();
    EXPECT_EQ(TENVSpaceLock(SPACE_LOCK_SERVICE, 1), -1);
    double took = SecondsSince(t0);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_TIMEOUT);
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 1.5);
}

// A lock's set is root's alone. Its key is ftok of the lock file, which
// anyone may compute: a user who could set its value would let two root
// holders in at once; one who could take it without giving it back, or make
// it first at 0, would have every root wait run out, or never end. The user
// can do neither, and a set the user made first is made anew.
TEST_F(SpaceLockTest, AUserCanNeitherSetNorTakeNorMakeALockSet)
{
    const char kFile[] = "/tmp/space/lock/action_lvm_vg.lock";
    struct Case {
        const char* name;
        bool rootHolds;                   // a root holder has the lock meanwhile
        std::function<bool(key_t)> user;  // whether it did what it tried
        bool userDid;
    } cases[] = {
        {"sets its value to 2", true,
         [](key_t key) {
             const int id = semget(key, 1, 0);
             return id >= 0 && semctl(id, 0, SETVAL, 2) == 0;
         },
         false},
        {"takes it without giving it back", false,
         [](key_t key) {
             const int id = semget(key, 1, 0);
             struct sembuf op = {0, -1, IPC_NOWAIT};
             return id >= 0 && semop(id, &op, 1) == 0;
         },
         false},
        {"makes it first, at 0", false,
         [](key_t key) {
             const int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
             return id >= 0 && semctl(id, 0, SETVAL, 0) == 0;
         },
         true},
        {"makes it first and gives it to root", false,
         [](key_t key) {
             const int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
             struct semid_ds ds = {};
             ds.sem_perm.uid = 0;
             ds.sem_perm.gid = 0;
             ds.sem_perm.mode = 0600;
             return id >= 0 && semctl(id, 0, SETVAL, 0) == 0 && semctl(id, 0, IPC_SET, &ds) == 0;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        const int made = TENVSpaceLock(SPACE_LOCK_LVM_VG, 0);
        ASSERT_GE(made, 0);
        ASSERT_EQ(TENVSpaceUnlock(made), 0);
        const key_t key = ftok(kFile, 0);
        if (c.userDid) {
            ASSERT_EQ(semctl(made, 0, IPC_RMID), 0);  // not made yet, as at boot
        }
        std::unique_ptr<ChildHolder> holder;
        if (c.rootHolds) {
            holder = std::make_unique<ChildHolder>([] { return TENVSpaceLock(SPACE_LOCK_LVM_VG, -1) >= 0 ? 0 : 1; });
            ASSERT_EQ(holder->rc(), 0);
        }
        ChildHolder user(
            [&] {
                if (setgid(1000) != 0 || setuid(1000) != 0) {
                    return 2;
                }
                return c.user(key) ? 1 : 0;
            },
            0);
        EXPECT_EQ(user.rc(), c.userDid ? 1 : 0);
        user.Release();
        // One root holder at a time; a free lock is taken, even by a wait
        // without limit.
        TLIBCErrSetCode(0);
        EXPECT_EQ(InChild([&] {
                      alarm(10);
                      const int id = TENVSpaceLock(SPACE_LOCK_LVM_VG, c.rootHolds ? 1 : -1);
                      return id >= 0 ? 0 : TLIBCErrGet() == TLIBC_ERR_TIMEOUT ? 1 : 2;
                  }),
                  c.rootHolds ? 1 : 0);
        holder.reset();
        struct semid_ds ds = {};
        const int id = semget(key, 1, 0);
        ASSERT_GE(id, 0);
        ASSERT_EQ(semctl(id, 0, IPC_STAT, &ds), 0);
        EXPECT_EQ(ds.sem_perm.cuid, 0u);
        EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);
        EXPECT_EQ(semctl(id, 0, GETVAL), 1);
    }
}

// Before root's set is made (as after a boot) a user may make one at the
// key, and make it again each time root removes it, as fast as the user's
// processes can: root's set is made all the same, and from then on the user
// can make none.
// Users' processes that do one thing over and over until the holder goes.
class UserLoops {
public:
    UserLoops(int count, const std::function<void()>& step)
    {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(ready[0]);
                if (!qvxtest::BecomeUser()) {
                    _exit(1);
                }
                (void)!write(ready[1], "x", 1);
                for (;;) {
                    step();
                }
            }
            pids_.push_back(pid);
        }
        close(ready[1]);
        char c;
        for (size_t i = 0; i < pids_.size(); ++i) {
            EXPECT_EQ(read(ready[0], &c, 1), 1);
        }
        close(ready[0]);
    }
    ~UserLoops()
    {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    UserLoops(const UserLoops&) = delete;
    UserLoops& operator=(const UserLoops&) = delete;

private:
    std::vector<pid_t> pids_;
};

TEST_F(SpaceLockTest, AUserMakingTheSetAgainAndAgainDoesNotKeepRootFromIt)
{
    const int made = TENVSpaceLock(SPACE_LOCK_BATCH, 0);
    ASSERT_GE(made, 0);
    ASSERT_EQ(semctl(made, 0, IPC_RMID), 0);  // not made yet, as at boot
    const key_t key = ftok("/tmp/space/lock/action_batch.lock", 0);
    UserLoops users(2, [key] { semget(key, 1, IPC_CREAT | 0666); });
    // Each round starts with no set of root's at the key.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        TLIBCErrSetCode(0);
        const int id = TENVSpaceLock(SPACE_LOCK_BATCH, 2);
        EXPECT_GE(id, 0) << std::hex << TLIBCErrGet();
        if (id < 0) {
            continue;
        }
        struct semid_ds ds = {};
        ASSERT_EQ(semctl(id, 0, IPC_STAT, &ds), 0);
        EXPECT_EQ(ds.sem_perm.cuid, 0u);
        EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);
        EXPECT_EQ(semget(key, 1, 0), id);
        EXPECT_EQ(TENVSpaceUnlock(id), 0);
        ASSERT_EQ(semctl(id, 0, IPC_RMID), 0);
    }
}

// A lock's key is made of the low 16 bits of its file's inode number, and a
// user can move the folder's inode counter on by making files in /tmp. A
// user who brought it to 65536 past the batch lock's file before the volume
// group lock's file was made would have the two locks share one set: a
// holder of one would keep out every taker of the other, and a holder of
// one who takes the other would wait on itself.
TEST_F(SpaceLockTest, TwoLocksNeverShareAKey)
{
    const char kBatch[] = "/tmp/space/lock/action_batch.lock";
    const char kGroup[] = "/tmp/space/lock/action_lvm_vg.lock";
    ChildHolder batch([] { return TENVSpaceLock(SPACE_LOCK_BATCH, 0) >= 0 ? 0 : 1; });
    ASSERT_EQ(batch.rc(), 0);
    struct stat st = {};
    ASSERT_EQ(stat(kBatch, &st), 0);
    const ino_t batchIno = st.st_ino;
    ASSERT_TRUE(qvxtest::AsUser([batchIno] {
        for (int i = 0; i < 200000; ++i) {
            qvx::Fd fd(open("/tmp/qvx-ino", O_WRONLY | O_CREAT | O_EXCL, 0600));
            struct stat made = {};
            if (!fd || fstat(fd.get(), &made) != 0 || unlink("/tmp/qvx-ino") != 0) {
                return 2;
            }
            if ((made.st_ino + 1) % 65536 == batchIno % 65536) {
                return 0;  // the next file made in /tmp gets the batch lock's key
            }
        }
        return 1;
    }));
    TLIBCErrSetCode(0);
    const int group = TENVSpaceLock(SPACE_LOCK_LVM_VG, 1);
    EXPECT_GE(group, 0) << std::hex << TLIBCErrGet();
    EXPECT_NE(ftok(kGroup, 0), ftok(kBatch, 0));
    if (group >= 0) {
        EXPECT_EQ(TENVSpaceUnlock(group), 0);
    }
}

// A caller killed between making a lock's set and giving it its value left
// the set at 0, never operated on (root's, 0600): the next caller finishes
// the making and takes the lock, with a time-out or without one, and the
// lock is a lock again once that holder is gone.
TEST_F(SpaceLockTest, ASetItsMakerLeftAtZeroIsFinishedByTheNextCaller)
{
    const char kFile[] = "/tmp/space/lock/action_batch.lock";
    for (int timeout : {2, -1}) {
        SCOPED_TRACE(timeout);
        ResetAppliance();
        const int made = TENVSpaceLock(SPACE_LOCK_BATCH, 0);
        ASSERT_GE(made, 0);
        ASSERT_EQ(semctl(made, 0, IPC_RMID), 0);  // not made yet, as at boot
        const key_t key = ftok(kFile, 0);
        const int half = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
        ASSERT_GE(half, 0);
        ASSERT_EQ(semctl(half, 0, GETVAL), 0);
        EXPECT_EQ(InChild([&] {
                      alarm(10);
                      const int id = TENVSpaceLock(SPACE_LOCK_BATCH, timeout);
                      return id == half && semctl(id, 0, GETVAL) == 0 ? 0 : 1;
                  }),
                  0);
        EXPECT_EQ(semget(key, 1, 0), half);
        EXPECT_EQ(semctl(half, 0, GETVAL), 1);
    }
}

// The set of the batch lock as a maker killed between the create and the
// value leaves it: root's, 0600, at 0, never operated on. Its id.
int HalfMadeBatchSet()
{
    const int made = TENVSpaceLock(SPACE_LOCK_BATCH, 0);
    if (made < 0 || semctl(made, 0, IPC_RMID) != 0) {
        return -1;
    }
    return semget(ftok("/tmp/space/lock/action_batch.lock", 0), 1, IPC_CREAT | IPC_EXCL | 0600);
}

// The lock its makers hold from the create through the value.
std::string MakersLockOf(int id)
{
    struct semid_ds ds = {};
    semctl(id, 0, IPC_STAT, &ds);
    char name[32];
    snprintf(name, sizeof(name), "semaphore.%08x", static_cast<unsigned>(ds.sem_perm.__key));
    return name;
}

// While its maker is between the create and the value (it holds the makers'
// lock), a caller that finds the set at 0 leaves it to the maker: it fails
// once it has waited as long as a making may take. A set the maker gave its
// value and took is held, not unfinished.
TEST_F(SpaceLockTest, ASetStillBeingMadeIsLeftToItsMaker)
{
    const int half = HalfMadeBatchSet();
    ASSERT_GE(half, 0);
    {
        qvx::StoreLock maker(MakersLockOf(half).c_str(), 0);
        ASSERT_TRUE(maker.ok());
        EXPECT_EQ(InChild([] {
                      alarm(30);
                      return TENVSpaceLock(SPACE_LOCK_BATCH, 0) == -1 ? 0 : 1;
                  }),
                  0);
        EXPECT_EQ(semctl(half, 0, GETVAL), 0);
        ASSERT_EQ(semctl(half, 0, SETVAL, 1), 0);
        ASSERT_TRUE(qvx::SemStep(half, -1));
    }
    EXPECT_EQ(InChild([] {
                  alarm(30);
                  return TENVSpaceLock(SPACE_LOCK_BATCH, 1) == -1 && TLIBCErrGet() == TLIBC_ERR_TIMEOUT ? 0 : 1;
              }),
              0);
    ASSERT_TRUE(qvx::SemStep(half, 1));
    EXPECT_EQ(semctl(half, 0, GETVAL), 1);
}

// Callers that find the unfinished set at once all finish it, one after the
// other: the value is given once, and they hold the lock one at a time.
TEST_F(SpaceLockTest, CallersRacingToFinishASetHoldItOneAtATime)
{
    const int half = HalfMadeBatchSet();
    ASSERT_GE(half, 0);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> callers;
    for (int i = 0; i < 6; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(go[1]);
            char c;
            (void)!read(go[0], &c, 1);  // all start when the pipe closes
            alarm(60);
            const int id = TENVSpaceLock(SPACE_LOCK_BATCH, 30);
            if (id != half) {
                _exit(1);
            }
            // Alone while it holds the lock.
            const int mark = open("/tmp/holder", O_WRONLY | O_CREAT | O_EXCL, 0600);
            usleep(20 * 1000);
            const bool alone = mark >= 0 && unlink("/tmp/holder") == 0;
            _exit(alone && TENVSpaceUnlock(id) == 0 ? 0 : 2);
        }
        callers.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    for (pid_t pid : callers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(semctl(half, 0, GETVAL), 1);
    EXPECT_EQ(SyslogCount("was left at 0 by its maker"), 1u);
}

// The makers' lock lies in the core's lock folder. A user who made that
// folder first and planted something at the lock's name (a FIFO, a link to
// root's file, a file of theirs they keep locked) neither stalls nor blocks
// the finishing, and nothing of root's is touched through it.
TEST_F(SpaceLockTest, WhatAUserPlantsAtTheMakersLockDoesNotStopTheFinishing)
{
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> plant;  // as the user, in the user's folder
        bool holds;                                     // the user keeps a lock on it
    } cases[] = {
        {"a FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }, false},
        {"a link to root's file",
         [](const std::string& path) { return symlink("/etc/precious.conf", path.c_str()) == 0; }, false},
        {"a file the user keeps locked",
         [](const std::string& path) {
             const int fd = open(path.c_str(), O_RDONLY | O_CREAT, 0666);
             return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        ASSERT_TRUE(WriteFile("/etc/precious.conf", "keep=me\n"));
        const int half = HalfMadeBatchSet();
        ASSERT_GE(half, 0);
        std::filesystem::remove_all("/tmp/lock");
        const std::string path = "/tmp/lock/store." + MakersLockOf(half);
        ChildHolder user(
            [&] { return qvxtest::BecomeUser() && mkdir("/tmp/lock", 0777) == 0 && c.plant(path) ? 0 : 1; },
            c.holds ? -1 : 0);
        ASSERT_EQ(user.rc(), 0);
        EXPECT_EQ(InChild([&] {
                      alarm(10);
                      const int id = TENVSpaceLock(SPACE_LOCK_BATCH, 2);
                      return id == half ? 0 : 1;
                  }),
                  0);
        EXPECT_EQ(semctl(half, 0, GETVAL), 1);
        EXPECT_EQ(ReadFile("/etc/precious.conf"), "keep=me\n");
    }
}

// A link planted at a fixed lock name: the call refuses it and its target
// keeps its bytes.
TEST_F(SpaceLockTest, LinkAtALockPathLeavesItsTargetUntouched)
{
    struct Case {
        const char* lockPath;
        std::function<int()> take;
    } cases[] = {
        {"/tmp/space/lock/action_lvm_vg.lock",
         [] {
             int sem = TENVSpaceLock(SPACE_LOCK_LVM_VG, 0);
             return sem >= 0 ? TENVSpaceUnlock(sem) : -1;
         }},
        {"/tmp/vspace_layer.lock",
         [] {
             FILE* h = nullptr;
             int rc = TENVVSpaceLayerLock(VSPACE_LAYER_LOCK_EXCLUSIVE, &h);
             TENVVSpaceLayerUnlock(&h);
             return rc;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lockPath);
        ResetAppliance();
        ASSERT_TRUE(WriteFile("/etc/precious.conf", "keep=me\n"));
        ASSERT_TRUE(WriteFile("/tmp/space/lock/.keep", ""));
        // A link is unlinked, never followed, and root's own lock file made
        // in its place; so is a lock file another user made (and could hold
        // for ever).
        ASSERT_EQ(symlink("/etc/precious.conf", c.lockPath), 0);
        EXPECT_EQ(c.take(), 0);
        EXPECT_EQ(ReadFile("/etc/precious.conf"), "keep=me\n");
        struct stat st {};
        ASSERT_EQ(lstat(c.lockPath, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        ASSERT_EQ(chown(c.lockPath, 1000, 1000), 0);
        EXPECT_EQ(c.take(), 0);
        ASSERT_EQ(lstat(c.lockPath, &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        // A FIFO there is no lock file, and does not stall the call.
        ASSERT_EQ(unlink(c.lockPath), 0);
        ASSERT_EQ(mkfifo(c.lockPath, 0644), 0);
        EXPECT_EQ(c.take(), -1);
    }
}

// The folders that hold the lock files, made first by another user (or left
// writable by all): whoever can write there could unlink a lock file while it
// is held, and the next caller would lock a new file's semaphore beside the
// holder. They are root's alone once the lock is taken; a link at a folder's
// name is never followed.
TEST_F(SpaceLockTest, LockFoldersAnotherMadeBecomeRootsAlone)
{
    for (const char* dir : {"/tmp/space", "/tmp/space/lock"}) {
        SCOPED_TRACE(dir);
        ResetAppliance();
        std::filesystem::remove_all("/tmp/space");
        ASSERT_TRUE(std::filesystem::create_directories("/tmp/space/lock"));
        ASSERT_EQ(chmod(dir, 0777), 0);
        ASSERT_EQ(chown(dir, 1000, 1000), 0);
        int sem = TENVSpaceLock(SPACE_LOCK_LVM_VG, 0);
        ASSERT_GE(sem, 0) << SyslogText();
        for (const char* held : {"/tmp/space", "/tmp/space/lock"}) {
            struct stat st {};
            ASSERT_EQ(lstat(held, &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << held;
            EXPECT_EQ(st.st_uid, 0u) << held;
            EXPECT_EQ(st.st_mode & 07777, 0755u) << held;
        }
        EXPECT_EQ(TENVSpaceUnlock(sem), 0);
    }
    ResetAppliance();
    std::filesystem::remove_all("/tmp/space");
    ASSERT_EQ(mkdir("/tmp/space", 0755), 0);
    ASSERT_EQ(mkdir("/tmp/elsewhere", 0777), 0);
    ASSERT_EQ(symlink("/tmp/elsewhere", "/tmp/space/lock"), 0);
    EXPECT_EQ(TENVSpaceLock(SPACE_LOCK_LVM_VG, 0), -1);
    EXPECT_TRUE(std::filesystem::is_empty("/tmp/elsewhere"));
}

// A /tmp/space another user made before root, holding a FIFO at the map's
// name and a folder at a lock file's: taken over with what it holds, it would
// fail the map, the space list and that lock until the next boot. It goes
// aside whole, the user's things in it, and root makes its own.
TEST_F(SpaceLockTest, ASpaceFolderAnotherMadeGoesAsideWithWhatItHolds)
{
    std::filesystem::remove_all("/tmp/space");
    ChildHolder user(
        [] {
            return setgid(1000) == 0 && setuid(1000) == 0 && mkdir("/tmp/space", 0755) == 0 &&
                           mkfifo("/tmp/space/space_mapping.xml", 0644) == 0 && mkdir("/tmp/space/lock", 0755) == 0 &&
                           mkdir("/tmp/space/lock/action_lvm_vg.lock", 0755) == 0
                       ? 0
                       : 1;
        },
        0);
    ASSERT_EQ(user.rc(), 0);
    user.Release();

    EXPECT_EQ(InChild([] {
                  alarm(10);
                  return TENVSpaceMapFileDump() == 1 ? 0 : 1;
              }),
              0);
    SPACE_INFO* raw = nullptr;
    const SPACE_FILTER all;
    EXPECT_EQ(TENVSpaceInfoEnum(&all, &raw), 1) << SyslogText();
    TENVSpaceInfoListFree(raw);
    for (const SpaceLockRow* row = gSpaceLockTable; row->bit != 0; row++) {
        SCOPED_TRACE(row->szPath);
        const int id = TENVSpaceLock(row->bit, 0);
        EXPECT_GE(id, 0);
        EXPECT_EQ(TENVSpaceUnlock(id), 0);
    }
    // The user's folder, with all it held, lies beside root's.
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator("/tmp")) {
        if (e.path().filename().string().starts_with("space.aside.")) {
            aside.push_back(e.path());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    struct stat st {};
    ASSERT_EQ(lstat((aside[0] + "/space_mapping.xml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(aside[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1000u);
    ASSERT_EQ(lstat("/tmp/space", &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

// ---- Space-building state files ---------------------------------------------

// A job's process: a child that sleeps until the test ends.
class LiveJob {
public:
    LiveJob() : holder_([] { return 0; }) {}
    pid_t pid() const { return holder_.pid(); }

private:
    ChildHolder holder_;
};

pid_t ReapedPid()
{
    pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return pid;
}

std::string BuildFile(pid_t pid, int n)
{
    return "/tmp/space/space_building_" + std::to_string(pid) + "_" + std::to_string(n);
}

std::vector<std::string> Items(const TLIBSZLIST* list)
{
    std::vector<std::string> out;
    for (int i = 0; list != nullptr && i < list->nItem; i++) {
        out.emplace_back(TLIBCSzListGet(list, i));
    }
    return out;
}

class SpaceBuildFileTest : public ApplianceTest {
protected:
    void TearDown() override { TENVSpaceBuildFileObjectListFree(list_); }
    SPACE_BUILD_OBJECT* list_ = nullptr;
};

TEST_F(SpaceBuildFileTest, NoFolderIsAnEmptyList)
{
    // The appliance's disks come with a space map in this folder; a fresh
    // appliance before its first storage job has none.
    std::filesystem::remove_all("/tmp/space");
    ASSERT_FALSE(PathExists("/tmp/space"));
    EXPECT_EQ(TENVSpaceBuildFileGet(&list_), 0);
    EXPECT_EQ(list_, nullptr);
    SPACE_BUILD_OBJECT* notEmpty = TENVSpaceBuildFileObjectAlloc();
    ASSERT_NE(notEmpty, nullptr);
    SPACE_BUILD_OBJECT* given = notEmpty;
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVSpaceBuildFileGet(&given), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TENVSpaceBuildFileObjectListFree(notEmpty);
}

TEST_F(SpaceBuildFileTest, KeysAndListsOfAFile)
{
    const std::string longText(300, 'p');
    struct Case {
        const char* name;
        std::string text;
        int spaceType, deviceType, step, buildTask, isAddSpare, raidLevel;
        std::string path, poolPath, reuse;
        std::vector<std::string> devices, disks;
    } cases[] = {
        {"all keys",
         "pid=$PID\npath=/volume2\nspace_type=1\ndevice_type=2\nstep=3\nbuild_task=1\nis_add_spare=1\n"
         "pool_path=/dev/vg1\nbuilding_devices=/dev/md3,/dev/md4\ndisks=/dev/sda5,/dev/sdb5,/dev/sdc5\n"
         "raid_level=4\nreuse_space_id=reuse-1\n",
         1,
         2,
         3,
         1,
         1,
         4,
         "/volume2",
         "/dev/vg1",
         "reuse-1",
         {"/dev/md3", "/dev/md4"},
         {"/dev/sda5", "/dev/sdb5", "/dev/sdc5"}},
        {"missing keys", "pid=$PID\nspace_type=4\n", 4, 0, 0, 0, 0, 0, "", "", "", {}, {}},
        {"empty lists and empty entries",
         "pid=$PID\nbuilding_devices=,\ndisks=/dev/sda5,,/dev/sdb5,\nstep=\n",
         0,
         0,
         0,
         0,
         0,
         0,
         "",
         "",
         "",
         {},
         {"/dev/sda5", "/dev/sdb5"}},
        {"over-long texts cut to their fields",
         "pid=$PID\npath=" + longText + "\npool_path=" + longText + "\nreuse_space_id=" + longText + "\n",
         0,
         0,
         0,
         0,
         0,
         0,
         longText.substr(0, 256),
         longText.substr(0, 127),
         longText.substr(0, 127),
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        LiveJob job;
        std::string text = c.text;
        text.replace(text.find("$PID"), 4, std::to_string(job.pid()));
        ASSERT_TRUE(WriteFile(BuildFile(job.pid(), 7), text));
        TENVSpaceBuildFileObjectListFree(list_);
        list_ = nullptr;
        ASSERT_EQ(TENVSpaceBuildFileGet(&list_), 0);
        ASSERT_NE(list_, nullptr);
        EXPECT_EQ(list_->next, nullptr);
        EXPECT_EQ(list_->pid, job.pid());
        EXPECT_EQ(list_->fileNum, 7);
        EXPECT_EQ(list_->spaceType, c.spaceType);
        EXPECT_EQ(list_->deviceType, c.deviceType);
        EXPECT_EQ(list_->step, c.step);
        EXPECT_EQ(list_->buildTask, c.buildTask);
        EXPECT_EQ(list_->isAddSpare, c.isAddSpare);
        EXPECT_EQ(list_->raidLevel, c.raidLevel);
        EXPECT_EQ(list_->szPath, c.path);
        EXPECT_EQ(list_->szPoolPath, c.poolPath);
        EXPECT_EQ(list_->szReuseSpaceId, c.reuse);
        EXPECT_EQ(Items(list_->pBuildingDevices), c.devices);
        EXPECT_EQ(Items(list_->pDisks), c.disks);
    }
}

// A job's file outlives a job that was killed. Its pid is then another
// process's, or none: a user's process that took the pid (a user can fork
// until it has it) is no job of the storage manager's either, nor is a root
// process that started after the file's last change (it took the pid of a
// dead job; its file stays, unlisted). A change up to two seconds before the
// process's start still counts as its own (the boot time a start is counted
// from is given in whole seconds).
TEST_F(SpaceBuildFileTest, DeadJobsGoAndOtherNamesAreIgnored)
{
    LiveJob job;
    LiveJob later;
    LiveJob early;
    pid_t dead = ReapedPid();
    qvxtest::UserProcess user("sleep");
    const std::string live = BuildFile(job.pid(), 1);
    const std::string gone = BuildFile(dead, 2);
    const std::string taken = BuildFile(user.pid(), 3);
    const std::string stale = BuildFile(later.pid(), 4);
    const std::string margin = BuildFile(early.pid(), 5);
    const std::string oneNumber = "/tmp/space/space_building_" + std::to_string(job.pid());
    ASSERT_TRUE(WriteFile(live, "pid=" + std::to_string(job.pid()) + "\nspace_type=1\n"));
    ASSERT_TRUE(WriteFile(gone, "pid=" + std::to_string(dead) + "\nspace_type=4\n"));
    ASSERT_TRUE(WriteFile(taken, "pid=" + std::to_string(user.pid()) + "\nspace_type=2\n"));
    ASSERT_TRUE(WriteFile(stale, "pid=" + std::to_string(later.pid()) + "\nspace_type=32\n"));
    ASSERT_TRUE(WriteFile(margin, "pid=" + std::to_string(early.pid()) + "\nspace_type=16\n"));
    ASSERT_TRUE(WriteFile(oneNumber, "pid=1\nspace_type=8\n"));
    ASSERT_TRUE(WriteFile("/tmp/space/space_mapping.xml", "<spaces/>\n"));
    for (const auto& [file, pid, before] : {std::tuple{stale, later.pid(), 7200}, {margin, early.pid(), 1}}) {
        time_t start = 0;
        ASSERT_TRUE(qvx::ProcRootStart(pid, &start));
        const struct timespec times[2] = {{0, UTIME_OMIT}, {start - before, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }

    ASSERT_EQ(TENVSpaceBuildFileGet(&list_), 0);
    std::vector<int> types;
    for (const SPACE_BUILD_OBJECT* o = list_; o != nullptr; o = o->next) {
        types.push_back(o->spaceType);
    }
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<int>{1, 16}));
    EXPECT_FALSE(PathExists(gone));
    EXPECT_FALSE(PathExists(taken));
    EXPECT_TRUE(PathExists(live));
    EXPECT_TRUE(PathExists(stale));
    EXPECT_TRUE(PathExists(margin));
    EXPECT_TRUE(PathExists(oneNumber));
    EXPECT_TRUE(PathExists("/tmp/space/space_mapping.xml"));
}

TEST_F(SpaceBuildFileTest, FirstFileReadStaysFirst)
{
    LiveJob job;
    for (int n = 1; n <= 4; n++) {
        ASSERT_TRUE(WriteFile(BuildFile(job.pid(), n), "pid=" + std::to_string(job.pid()) + "\n"));
    }
    // The order in which the folder lists the files.
    std::vector<int> read;
    DIR* d = opendir("/tmp/space");
    ASSERT_NE(d, nullptr);
    for (struct dirent* e; (e = readdir(d)) != nullptr;) {
        int pid, n;
        if (sscanf(e->d_name, "space_building_%d_%d", &pid, &n) == 2) {
            read.push_back(n);
        }
    }
    closedir(d);
    ASSERT_EQ(read.size(), 4u);

    ASSERT_EQ(TENVSpaceBuildFileGet(&list_), 0);
    std::vector<int> got;
    for (SPACE_BUILD_OBJECT* o = list_; o != nullptr; o = o->next) {
        got.push_back(o->fileNum);
    }
    // Each object after the first goes right behind the head.
    EXPECT_EQ(got, (std::vector<int>{read[0], read[3], read[2], read[1]}));
}

TEST_F(SpaceBuildFileTest, AFileWithoutKeysFailsTheCall)
{
    LiveJob job;
    ASSERT_TRUE(WriteFile(BuildFile(job.pid(), 1), "# nothing yet\n"));
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVSpaceBuildFileGet(&list_), -1);
    EXPECT_EQ(list_, nullptr);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_NOENT);
}

}  // namespace
