// The helper the lock tests run their two processes with.
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "at_once.h"

namespace {

// A child that goes on until the other's record comes must not outlive the
// call when the other fails: it would keep rewriting files through later
// tests.
TEST(BothAtOnceTest, AChildWaitingOnAFailedOneIsEndedAndReaped)
{
    int pidPipe[2];
    ASSERT_EQ(pipe(pidPipe), 0);
    EXPECT_FALSE(qvxtest::BothAtOnce([&pidPipe](int p) {
        if (p == 0) {
            return 1;
        }
        const pid_t self = getpid();
        (void)!write(pidPipe[1], &self, sizeof self);
        for (;;) {
            pause();
        }
    }));
    close(pidPipe[1]);
    pid_t waiter = 0;
    // Nothing to read: it was ended before it told its pid.
    if (read(pidPipe[0], &waiter, sizeof waiter) == static_cast<ssize_t>(sizeof waiter)) {
        const pid_t left = waitpid(waiter, nullptr, WNOHANG);
        EXPECT_EQ(left, -1) << "the waiting child was left running";
        if (left == 0) {
            kill(waiter, SIGKILL);
            waitpid(waiter, nullptr, 0);
        }
    }
    close(pidPipe[0]);
}

}  // namespace
