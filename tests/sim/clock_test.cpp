// The kernel double's settable clock: the real-time clocks of every process
// answer the set time, frozen or running; monotonic time stays real.
#include <sys/time.h>

#include <ctime>
#include <string>

#include "appliance.h"
#include "kdouble.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::KDouble;

class ClockTest : public ApplianceTest {};

TEST_F(ClockTest, FrozenClockAnswersEveryRealTimeCallAndChildren)
{
    // Monotonic time is read before the clock is set, so the later check can show the setting left
    // it moving forward by under a minute.
    timespec mono0{};
    clock_gettime(CLOCK_MONOTONIC, &mono0);
    KDouble::SetClock(1719786600);
    EXPECT_EQ(time(nullptr), 1719786600);
    timeval tv{};
    ASSERT_EQ(gettimeofday(&tv, nullptr), 0);
    EXPECT_EQ(tv.tv_sec, 1719786600);
    EXPECT_EQ(tv.tv_usec, 0);
    // The precise and the coarse real-time clocks must both answer the frozen value, with zero
    // nanoseconds.
    for (clockid_t id : {CLOCK_REALTIME, CLOCK_REALTIME_COARSE}) {
        timespec ts{};
        ASSERT_EQ(clock_gettime(id, &ts), 0);
        EXPECT_EQ(ts.tv_sec, 1719786600);
        EXPECT_EQ(ts.tv_nsec, 0);
    }
    timespec mono1{};
    clock_gettime(CLOCK_MONOTONIC, &mono1);
    EXPECT_GE(mono1.tv_sec, mono0.tv_sec);
    EXPECT_LT(mono1.tv_sec - mono0.tv_sec, 60);
    // A child program sees the same frozen time, printed in UTC.
    EXPECT_EQ(Run({"/bin/date", "-u", "+%F %T"}).out, "2024-06-30 22:30:00\n");
    // Asking the time leaves no record.
    EXPECT_TRUE(KDouble::Records().empty());
}

TEST_F(ClockTest, RunningClockMovesOnAndALaterSettingReplacesIt)
{
    // The second argument starts the clock running from the set value, so reads fall within two
    // seconds of it and never go backward.
    KDouble::SetClock(1000, true);
    timespec a{};
    timespec b{};
    clock_gettime(CLOCK_REALTIME, &a);
    clock_gettime(CLOCK_REALTIME, &b);
    EXPECT_GE(a.tv_sec, 1000);
    EXPECT_LE(a.tv_sec, 1002);
    EXPECT_TRUE(b.tv_sec > a.tv_sec || (b.tv_sec == a.tv_sec && b.tv_nsec >= a.tv_nsec));
    // A later frozen setting replaces the running clock outright.
    KDouble::SetClock(5000);
    EXPECT_EQ(time(nullptr), 5000);
    // After clearing, the real clock answers again, checked only against a fixed lower bound.
    KDouble::Clear();
    EXPECT_GT(time(nullptr), 1700000000);
}

}  // namespace
