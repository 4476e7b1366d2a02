// The appliance's one update lock: held by the update run alone, for as long
// as that process lives.
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../../updater/run/run.h"
#include "appliance.h"
#include "qvx/run.h"

namespace {

using qvxtest::ApplianceTest;

class UpdateLockTest : public ApplianceTest {};

// A run forks a child that goes on in the run's own code (a migration's
// background work, a plug-in runner) and is then killed: while it lived a
// second run was refused, and once it is gone the lock is free again, though
// the child lives on; also where the child is forked after the run's
// bootloader script, which held the lock's second part, has ended.
TEST_F(UpdateLockTest, HeldByTheRunAloneUntilItDies)
{
    for (bool script : {false, true}) {
        SCOPED_TRACE(script ? "forked after the bootloader script" : "forked");
        ResetAppliance();
        ASSERT_EQ(mkdir("/tmp/pkg", 0700), 0);
        ASSERT_TRUE(WriteFile("/tmp/pkg/uboot_do_upd.sh", "exit 0\n"));
        int up[2];
        ASSERT_EQ(pipe(up), 0);
        const pid_t run = fork();
        ASSERT_GE(run, 0);
        if (run == 0) {
            close(up[0]);
            pid_t child = -1;
            if (qvx::updater::TakeUpdateLock() == 0 &&
                (!script || (chdir("/tmp/pkg") == 0 && TENVRedBootUpdCheckAndApply() == 0))) {
                child = qvx::Fork(qvx::Stream::kNull);
                if (child == 0) {
                    pause();
                    _exit(0);
                }
            }
            (void)!write(up[1], &child, sizeof child);
            pause();
            _exit(0);
        }
        close(up[1]);
        pid_t child = -1;
        ASSERT_EQ(read(up[0], &child, sizeof child), ssize_t(sizeof child));
        close(up[0]);
        ASSERT_GT(child, 0) << "the run did not take the lock";

        EXPECT_EQ(InChild([] { return qvx::updater::TakeUpdateLock(); }), 1) << "a second run took the lock";
        kill(run, SIGKILL);
        waitpid(run, nullptr, 0);
        EXPECT_EQ(kill(child, 0), 0) << "the run's child is gone too";
        EXPECT_EQ(InChild([] { return qvx::updater::TakeUpdateLock(); }), 0) << "the lock outlived the run";
        kill(child, SIGKILL);
    }
}

}  // namespace
