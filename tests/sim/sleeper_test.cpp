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

TEST_F(SleeperTest, AsCrondItRecordsTheCrontabLinesCronWouldReject)
{
    const std::vector<std::string> bad = {
        "5\t2\t*\t*\t\troot\t/bin/a",      // empty weekday field: the user takes its place
        "60\t*\t*\t*\t*\troot\t/bin/a",    // minute out of range
        "0\t24\t*\t*\t*\troot\t/bin/a",    // hour out of range
        "0\t0\t0\t*\t*\troot\t/bin/a",     // day 0
        "0\t0\t*\t13\t*\troot\t/bin/a",    // month 13
        "0\t0\t*\t*\t8\troot\t/bin/a",     // weekday 8
        "0\t1,,2\t*\t*\t*\troot\t/bin/a",  // empty list item
        "0\t1,\t*\t*\t*\troot\t/bin/a",    // trailing comma
        "0\t5-2\t*\t*\t*\troot\t/bin/a",   // backward range
        "*/0\t*\t*\t*\t*\troot\t/bin/a",   // step 0
        "0\tx\t*\t*\t*\troot\t/bin/a",     // not a number
        "0\t0\t*\t*\t*\troot",             // no command
        "@sometimes root /bin/a",
    };
    std::string crontab =
        "SHELL=/bin/sh\n# comment\n\n*/5\t2,6-10/2\t1-31\tjan-dec\tmon,0,7\troot\t/bin/ok\n@daily root /bin/ok\n";
    for (const std::string& line : bad) {
        crontab += line + "\n";
    }
    ASSERT_TRUE(WriteFile("/etc/crontab", crontab));
    qvxtest::Sleeper crond({"crond"}, "/var/run/crond.pid", {"QVX_SLEEPER_CRONTAB=/etc/crontab"});
    EXPECT_EQ(crond.Rejected(), Signals{});  // nothing checked before a HUP
    ASSERT_EQ(kill(crond.pid(), SIGHUP), 0);
    EXPECT_EQ(crond.Signals(), Signals{"HUP"});
    EXPECT_EQ(crond.Rejected(), bad);
}

}  // namespace
