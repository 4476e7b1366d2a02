// Disk-copy progress files ("/tmp/tenvdd.<disk>.<pid>") of live and reaped
// jobs, stopping the live one, and the kernel's memory counts. The jobs are
// real dd processes that wait in the open of a FIFO at the device they name.
#include <csignal>
#include <memory>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "appliance.h"
#include "stand_in.h"
#include "storage/disk.h"
#include "storage/mem_info.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::DdCopy;
using qvxtest::StandIn;

// The disk's own copy job.
std::unique_ptr<StandIn> Job(const std::string& disk = "sdc") { return DdCopy({"if=/dev/" + disk, "of=/dev/null"}); }

// A process of another program.
std::unique_ptr<StandIn> Sleep()
{
    return std::make_unique<StandIn>("/bin/sleep", std::vector<std::string>{"sleep", "600"});
}

pid_t ReapedPid()
{
    pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return pid;
}

std::string DdFile(const char* disk, pid_t pid)
{
    return std::string("/tmp/tenvdd.") + disk + "." + std::to_string(pid);
}

class DiskDdTest : public ApplianceTest {};

TEST_F(DiskDdTest, DeadFilesBeforeTheLiveOneGoAndTheLiveOneIsRead)
{
    auto job = Job();
    pid_t dead = ReapedPid();
    // A leading zero makes the dead job's name sort first whatever the pids;
    // so is one whose pid another program has by now.
    std::string deadFile = "/tmp/tenvdd.sdc.0" + std::to_string(dead);
    ASSERT_TRUE(WriteFile(deadFile, "9437184/9437184\n"));
    auto reused = Sleep();
    std::string reusedFile = "/tmp/tenvdd.sdc.0" + std::to_string(reused->pid());
    ASSERT_TRUE(WriteFile(reusedFile, "2097152/2097152\n"));
    ASSERT_TRUE(WriteFile(DdFile("sdc", job->pid()), "1048576/4194304\n"));
    std::string otherDisk = DdFile("sdd", ReapedPid());
    ASSERT_TRUE(WriteFile(otherDisk, "0/1\n"));

    uint64_t copied = 7, total = 7;
    EXPECT_EQ(TENVDiskDdStatusGet("/dev/sdc", &copied, &total), 0);
    EXPECT_EQ(copied, 1u);
    EXPECT_EQ(total, 4u);
    EXPECT_FALSE(PathExists(deadFile));
    EXPECT_FALSE(PathExists(reusedFile));
    EXPECT_TRUE(PathExists(DdFile("sdc", job->pid())));
    EXPECT_TRUE(PathExists(otherDisk));

    // No job: answered 0 and the outs left as they were; a dead disk's file goes.
    copied = total = 7;
    EXPECT_EQ(TENVDiskDdStatusGet("/dev/sdd", &copied, &total), 0);
    EXPECT_EQ(copied, 7u);
    EXPECT_EQ(total, 7u);
    EXPECT_FALSE(PathExists(otherDisk));

    ASSERT_TRUE(WriteFile(DdFile("sdc", job->pid()), "half done\n"));
    EXPECT_EQ(TENVDiskDdStatusGet("/dev/sdc", &copied, &total), -1);
    EXPECT_EQ(TENVDiskDdStatusGet(nullptr, &copied, &total), -1);
    EXPECT_EQ(TENVDiskDdStatusGet("/dev/sdc", nullptr, &total), -1);
}

// Another user may run a program named dd and write files of the job's name:
// the job is root's copy, named by root's own file, and only it is read and
// killed. The user's files are left alone.
TEST_F(DiskDdTest, AnotherUsersDdAndFilesAreNoJob)
{
    auto job = Job();
    auto user = DdCopy({"if=/dev/sdc", "of=/dev/null"}, 1000);
    ASSERT_GT(user->pid(), 0);
    // Leading zeros sort these before the job's own file: the user's naming
    // their dd and naming root's, and a stale file of root's whose pid is
    // the user's dd now.
    const std::string userOwn = "/tmp/tenvdd.sdc.0" + std::to_string(user->pid());
    const std::string userOfRoot = "/tmp/tenvdd.sdc.00" + std::to_string(job->pid());
    const std::string rootOfUser = "/tmp/tenvdd.sdc.000" + std::to_string(user->pid());
    for (const std::string& f : {userOwn, userOfRoot}) {
        ASSERT_TRUE(WriteFile(f, "4194304/4194304\n"));
        ASSERT_EQ(chown(f.c_str(), 1000, 1000), 0);
    }
    ASSERT_TRUE(WriteFile(rootOfUser, "3145728/4194304\n"));
    ASSERT_TRUE(WriteFile(DdFile("sdc", job->pid()), "1048576/4194304\n"));

    uint64_t copied = 7, total = 7;
    EXPECT_EQ(TENVDiskDdStatusGet("/dev/sdc", &copied, &total), 0);
    EXPECT_EQ(copied, 1u);
    EXPECT_EQ(total, 4u);
    EXPECT_EQ(TENVDiskDdKill("/dev/sdc"), 0);
    EXPECT_EQ(job->EndBySigterm(), SIGKILL);  // SIGTERM had the call missed it
    EXPECT_TRUE(user->Alive());
    EXPECT_TRUE(PathExists(userOwn));
    EXPECT_TRUE(PathExists(userOfRoot));
    EXPECT_FALSE(PathExists(rootOfUser));
}

// A killed job leaves its file, and its pid may be another root copy's by
// now: a file counts only when its dd reads or writes the disk (or one of
// its partitions). Any other is a dead job's: it goes, its process is
// neither read nor killed, and the disk's own job behind it is.
TEST_F(DiskDdTest, OnlyACopyOfTheDiskIsItsJob)
{
    struct Case {
        const char* disk;
        std::vector<std::string> operands;  // of the copy a sorted-first file names
        bool isJob;
    } cases[] = {
        {"sdc", {"if=/dev/sdc", "of=/dev/null"}, true},    {"sdc", {"if=/dev/zero", "of=/dev/sdc2"}, true},
        {"sdc", {"if=/dev/sdc13", "of=/dev/null"}, true},  {"sdc", {"if=/dev/sdd", "of=/dev/null"}, false},
        {"sdc", {"if=/dev/sdd1", "of=/tmp/sdc"}, false},   {"sdc", {"if=/dev/sdcd", "of=/dev/null"}, false},
        {"sdc", {"if=/dev/sdcp1", "of=/dev/null"}, false}, {"md7", {"if=/dev/md7p1", "of=/dev/null"}, true},
        {"md7", {"if=/dev/md71", "of=/dev/null"}, false},  {"md7", {"if=/dev/md7p", "of=/dev/null"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operands[0] + " " + c.operands[1] + " for " + c.disk);
        ResetAppliance();
        auto job = Job(c.disk);
        auto copy = DdCopy(c.operands);
        const std::string first = std::string("/tmp/tenvdd.") + c.disk + ".0" + std::to_string(copy->pid());
        ASSERT_TRUE(WriteFile(first, "1048576/8388608\n"));
        ASSERT_TRUE(WriteFile(DdFile(c.disk, job->pid()), "6291456/8388608\n"));
        const std::string dev = std::string("/dev/") + c.disk;
        uint64_t copied = 0, total = 0;
        EXPECT_EQ(TENVDiskDdStatusGet(dev.c_str(), &copied, &total), 0);
        EXPECT_EQ(copied, c.isJob ? 1u : 6u);
        EXPECT_EQ(total, 8u);
        EXPECT_EQ(PathExists(first), c.isJob);
        EXPECT_EQ(TENVDiskDdKill(dev.c_str()), 0);
        EXPECT_EQ(copy->EndBySigterm(), c.isJob ? SIGKILL : SIGTERM);
        EXPECT_EQ(job->EndBySigterm(), c.isJob ? SIGTERM : SIGKILL);
    }
}

TEST_F(DiskDdTest, KillReachesTheLiveJobOnly)
{
    auto job = Job();
    auto bystander = Sleep();  // named by a file the kill must not trust
    for (const std::string& name : std::vector<std::string>{
             "/tmp/tenvdd.sdc.0", "/tmp/tenvdd.sdc.1", "/tmp/tenvdd.sdc.-1",
             "/tmp/tenvdd.sdc.+" + std::to_string(bystander->pid()), "/tmp/tenvdd.sdc." + std::to_string(getpid())}) {
        ASSERT_TRUE(WriteFile(name, "1/2\n"));
    }
    EXPECT_EQ(TENVDiskDdKill("/dev/sdc"), 0);      // only odd names: no job
    EXPECT_TRUE(PathExists("/tmp/tenvdd.sdc.0"));  // ignored, not deleted

    // The file of a job that died, its pid now another program's: neither
    // signalled nor taken for the job, which is found behind it.
    ASSERT_TRUE(WriteFile("/tmp/tenvdd.sdc.0" + std::to_string(bystander->pid()), "1/2\n"));
    ASSERT_TRUE(WriteFile(DdFile("sdc", job->pid()), "1/2\n"));
    EXPECT_EQ(TENVDiskDdKill("/dev/sdc"), 0);
    EXPECT_EQ(job->EndBySigterm(), SIGKILL);  // SIGTERM had the call missed it
    EXPECT_EQ(TENVDiskDdKill(nullptr), -1);

    // A path without a disk name names no disk's job, not even a live dd's.
    auto other = Job();
    ASSERT_TRUE(WriteFile(DdFile("", other->pid()), "1/2\n"));
    for (const char* none : {"/dev/", ""}) {
        EXPECT_EQ(TENVDiskDdKill(none), 0) << none;
    }
    // Had any call above killed one of them, it would have died of that
    // SIGKILL rather than of this SIGTERM.
    EXPECT_EQ(bystander->EndBySigterm(), SIGTERM);
    EXPECT_EQ(other->EndBySigterm(), SIGTERM);
}

TEST_F(DiskDdTest, MemoryCountsFromTheFirstFourLines)
{
    struct Case {
        const char* name;
        std::string meminfo;
        SYSTEM_MEM_INFO want;
    } cases[] = {
        {"the usual four",
         "MemTotal:         515052 kB\nMemFree:          190440 kB\nBuffers:           20112 kB\n"
         "Cached:           160284 kB\nSwapCached:            0 kB\n",
         {515052, 190440, 20112, 160284}},
        {"a fourth line that is not Cached leaves that count",
         "MemTotal: 1000 kB\nMemFree: 200 kB\nBuffers: 30 kB\nMemAvailable: 400 kB\nCached: 50 kB\n",
         {1000, 200, 30, 9}},
        {"a count beyond 32 bits saturates",
         "MemTotal: 8589934592 kB\nMemFree: 1 kB\nBuffers: 2 kB\nCached: 3 kB\n",
         {4294967295u, 1, 2, 3}},
        {"short file", "MemTotal: 5 kB\n", {5, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile("/proc/meminfo", c.meminfo));
        SYSTEM_MEM_INFO got = {9, 9, 9, 9};
        ASSERT_EQ(TENVSystemMemInfoGet(&got), 0);
        EXPECT_EQ(got.memTotal, c.want.memTotal);
        EXPECT_EQ(got.memFree, c.want.memFree);
        EXPECT_EQ(got.buffers, c.want.buffers);
        EXPECT_EQ(got.cached, c.want.cached);
    }
    EXPECT_EQ(TENVSystemMemInfoGet(nullptr), -1);
}

}  // namespace
