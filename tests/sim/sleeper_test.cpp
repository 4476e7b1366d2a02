// The stand-in daemon: its command line, its pid file, the signals it
// records, and the reset that ends any one a test left behind.
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "sleeper.h"

namespace {

using qvxtest::ApplianceTest;
using Signals = std::vector<std::string>;

class SleeperTest : public ApplianceTest {};

TEST_F(SleeperTest, RunsUnderItsCommandLineAndRecordsSignalsUntilTerm)
{
    qvxtest::Sleeper daemon({"/usr/sbin/food", "-d", "x y"}, "/var/run/food.pid");
    std::string pid = std::to_string(daemon.pid());
    EXPECT_EQ(ReadFile("/var/run/food.pid"), pid + "\n");
    EXPECT_EQ(ReadFile("/proc/" + pid + "/comm"), "food\n");
    EXPECT_EQ(ReadFile("/proc/" + pid + "/cmdline"), std::string("/usr/sbin/food\0-d\0x y\0", 22));
    EXPECT_EQ(daemon.Signals(), Signals{});

    ASSERT_EQ(kill(daemon.pid(), SIGHUP), 0);
    ASSERT_EQ(kill(daemon.pid(), SIGUSR1), 0);
    EXPECT_EQ(daemon.Signals(), (Signals{"HUP", "USR1"}));
    ASSERT_EQ(kill(daemon.pid(), SIGTERM), 0);
    EXPECT_EQ(daemon.Signals(), (Signals{"HUP", "USR1", "TERM"}));
    EXPECT_TRUE(daemon.Ended());
}

TEST_F(SleeperTest, ResetEndsSleepersLeftBehind)
{
    qvxtest::Sleeper daemon({"crond"}, "/var/run/crond.pid");
    ResetAppliance();
    for (int i = 0; i < 5000 && !daemon.Ended(); i++) {
        usleep(1000);
    }
    EXPECT_TRUE(daemon.Ended());
    EXPECT_FALSE(PathExists("/var/run/crond.pid"));
}

}  // namespace
